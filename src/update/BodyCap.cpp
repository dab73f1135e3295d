/*
 * Words the errors for an oversized or prematurely ended body, putting the byte counts into the
 * text.
 */
#include "update/BodyCap.h"

namespace Updater {

QString BodyCap::TooLarge(qint64 cap)
{
    return QStringLiteral("The answer is larger than the %1 bytes allowed").arg(cap);
}

QString BodyCap::EndedEarly(qint64 received, qint64 announced)
{
    return QStringLiteral("The transfer ended after %1 of %2 bytes").arg(received).arg(announced);
}

} // namespace Updater
