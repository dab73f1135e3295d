/*
 * Turns one discovered device into a map keyed by its ID, or into text; a device without addresses
 * still gives its ID and an empty list.
 */
#include "daemonclient/Discovered.h"

#include "daemonclient/TextDump.h"

namespace tavrin {

QVariantMap Discovered::GetDictionary() const
{
    return QVariantMap{{deviceID, QVariantMap{{QStringLiteral("addresses"), addresses}}}};
}

QString Discovered::GetText() const
{
    const QString eol = TextDump::EndOfLine();
    QString text = deviceID + eol + QStringLiteral("addresses:") + eol;
    for (const QString& address : addresses)
        text += QStringLiteral("\taddress: ") + address + eol;
    return text;
}

} // namespace tavrin
