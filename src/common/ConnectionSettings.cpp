#include "common/ConnectionSettings.h"

namespace tavrin {

QString GetConnectionString()
{
    return (mSSL ? QStringLiteral("https://") : QStringLiteral("http://")) + mHost
           + QLatin1Char(':') + QString::number(mPort);
}

} // namespace tavrin
