/*
 * Lowers four effective capabilities of the calling thread and puts the saved sets back at the
 * end.
 */
#include "support/AsAUser.h"

#include <sys/syscall.h>
#include <unistd.h>

AsAUser::AsAUser()
{
    mOk = ::syscall(SYS_capget, &mHeader, mSaved) == 0;
    __user_cap_data_struct lowered[2] = {mSaved[0], mSaved[1]};
    // The permitted bits stay, which lets the destructor raise the effective ones again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER) | (1u << CAP_SYS_PTRACE));
    mOk = mOk && ::syscall(SYS_capset, &mHeader, lowered) == 0;
}

AsAUser::~AsAUser()
{
    ::syscall(SYS_capset, &mHeader, mSaved);
}
