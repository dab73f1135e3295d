/*
 * Gives one daemon error as a map for payloads or as lines of text.
 */
#include "daemonclient/Error.h"

#include "common/NilObjectException.h"
#include "daemonclient/TextDump.h"

namespace tavrin {

QVariantMap Error::GetDictionary() const
{
    QVariantMap dictionary;
    dictionary.insert(QStringLiteral("when"), QVariant::fromValue(when));
    dictionary.insert(QStringLiteral("message"), message);
    dictionary.insert(QStringLiteral("level"), level);
    return dictionary;
}

QString Error::GetText() const
{
    // Errors also keeps entries that came without a time, so an invalid date can get here:
    // GetDictionary passes it on as it is, while the text has nothing to format and throws.
    if (!when.isValid())
        throw NilObjectException(QStringLiteral("The error has no date"));
    const QString eol = TextDump::EndOfLine();
    return QStringLiteral("when: ") + when.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + eol
           + QStringLiteral("level: ") + QString::number(level) + eol + QStringLiteral("message: ") + message + eol;
}

} // namespace tavrin
