/*
 * Renders one entry, keyed by its connection text, as a map for code and as an indented dump for
 * reading. The error text appears in the dump but not in the map.
 */
#include "daemonclient/ConnectionService.h"

#include "daemonclient/TextDump.h"

namespace tavrin {

QVariantMap ConnectionService::GetDictionary() const
{
    QVariantMap inner;
    inner.insert(QStringLiteral("lanAddresses"), lanAddresses);
    inner.insert(QStringLiteral("wanAddresses"), wanAddresses);
    return QVariantMap{{connection, inner}};
}

QString ConnectionService::GetText() const
{
    const QString eol = TextDump::EndOfLine();
    QString text = connection + eol;
    text += QStringLiteral("\terror: ") + error + eol;
    // The heading is written even when the list is empty.
    text += QStringLiteral("\tlanAddresses:") + eol;
    for (const QString& address : lanAddresses)
        text += QStringLiteral("\t\t") + address + eol;
    text += QStringLiteral("\twanAddresses:") + eol;
    for (const QString& address : wanAddresses)
        text += QStringLiteral("\t\t") + address + eol;
    return text;
}

} // namespace tavrin
