#pragma once

#include <linux/capability.h>

// While it lives, the calling thread reads files by their modes and may look into other processes
// only as a user may, root too: it lowers the capabilities that override both.
class AsAUser {
public:
    AsAUser();
    ~AsAUser();
    AsAUser(const AsAUser&) = delete;
    AsAUser& operator=(const AsAUser&) = delete;
    bool ok() const { return mOk; }

private:
    __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct mSaved[2] {};
    bool mOk = false;
};
