#include "daemonclient/Discovered.h"

#include "daemonclient/TextDump.h"

namespace tavrin {

QVariantMap Discovered::GetDictionary() const
{
    return QVariantMap{{deviceId, QVariantMap{{QStringLiteral("addresses"), addresses}}}};
}

QString Discovered::GetText() const
{
    const QString eol = TextDump::EndOfLine();
    QString text = deviceId + eol + QStringLiteral("addresses:") + eol;
    for (const QString& address : addresses)
        text += QStringLiteral("\taddress: ") + address + eol;
    return text;
}

} // namespace tavrin
