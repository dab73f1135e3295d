#include "update/RelaunchResult.h"

#include "app/UpdateSettings.h"

namespace Vanu {

bool DidLastUpdateSucceed(QString& version, BitTypes& bits, const QStringList& arguments)
{
    const auto previous = tavrin::UpdateSettings::LastUpdateSucceeded(arguments);
    if (!previous)
        return false;
    const QString raw = arguments.mid(arguments.indexOf(QStringLiteral("--vanu-success")) + 1).join(QLatin1Char(' ')).trimmed();
    bits = BitTypes::BitsUnknown;
    if (raw.endsWith(QLatin1String("_32-bit"), Qt::CaseInsensitive))
        bits = BitTypes::Bits32;
    else if (raw.endsWith(QLatin1String("_64-bit"), Qt::CaseInsensitive))
        bits = BitTypes::Bits64;
    version = *previous;
    return true;
}

bool DidLastUpdateFail(const QStringList& arguments)
{
    return tavrin::UpdateSettings::LastUpdateFailed(arguments);
}

} // namespace Vanu
