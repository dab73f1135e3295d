#include "update/RelaunchResult.h"

#include "update/UpdateSettings.h"

namespace Updater {

bool DidLastUpdateSucceed(QString& version, BitTypes& bits, const QStringList& arguments)
{
    int found = 0;
    const auto previous = tavrin::UpdateSettings::LastUpdateSucceeded(arguments, &found);
    if (!previous)
        return false;
    bits = found == 32 ? BitTypes::Bits32 : found == 64 ? BitTypes::Bits64 : BitTypes::BitsUnknown;
    version = *previous;
    return true;
}

bool DidLastUpdateFail(const QStringList& arguments)
{
    return tavrin::UpdateSettings::LastUpdateFailed(arguments);
}

} // namespace Updater
