/*
 * Turns JSON objects into lines of text and back for the pipe to the web-view helper, and tells
 * which addresses may be loaded. The reader gathers chunks until a newline completes a line, then
 * has Decode judge it. An empty object means a refused line.
 */
#include "common/WebViewMessages.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonParseError>
#include <QList>
#include <QSet>
#include <QUtf8StringView>

namespace tavrin {

QByteArray WebViewMessages::Encode(const QJsonObject& message)
{
    // Compact JSON escapes every line break inside texts, so the newline ends the message.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

// The duplicate test must follow the parse, since its walk relies on well-formed JSON. It reads
// the raw line because a QJsonObject holds each key once and no longer shows a repeat.
QJsonObject WebViewMessages::Decode(const QByteArray& line)
{
    if (!QUtf8StringView(line).isValidUtf8())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    if (HasDuplicateKeys(line))
        return {};
    const QJsonObject object = document.object();
    // A missing "type" is not a string either, so an accepted message always has at least this key
    // and is never empty.
    if (!object.value(QStringLiteral("type")).isString())
        return {};
    return object;
}

bool WebViewMessages::HasDuplicateKeys(const QByteArray& json)
{
    // The text has parsed already, so a plain walk over its strings and brackets suffices.
    struct Level {
        bool object = false;
        bool expectKey = false;
        QSet<QString> keys;
    };
    QList<Level> levels;
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json.at(at);
        if (c == '"') {
            qsizetype end = at + 1;
            bool escaped = false;
            while (end < json.size() && (escaped || json.at(end) != '"')) {
                // A backslash that is itself escaped does not escape what follows, so the quote
                // after two backslashes ends the string.
                escaped = !escaped && json.at(end) == '\\';
                ++end;
            }
            if (!levels.isEmpty() && levels.last().object && levels.last().expectKey) {
                const QByteArray raw = json.mid(at + 1, end - at - 1);
                // A key written with escapes is the same key as its plain form.
                const QString key = raw.contains('\\')
                                        ? QJsonDocument::fromJson("[\"" + raw + "\"]").array().at(0).toString()
                                        : QString::fromUtf8(raw);
                if (levels.last().keys.contains(key))
                    return true;
                levels.last().keys.insert(key);
                // The next string at this level is a value, until a comma asks for a key again.
                levels.last().expectKey = false;
            }
            // Continues behind the closing quote, so brackets and commas inside strings are not
            // taken for structure.
            at = end;
        } else if (c == '{' || c == '[') {
            levels.append(Level{c == '{', c == '{', {}});
        } else if (c == '}' || c == ']') {
            if (!levels.isEmpty())
                levels.removeLast();
        } else if (c == ',') {
            if (!levels.isEmpty() && levels.last().object)
                levels.last().expectKey = true;
        }
    }
    return false;
}

// Web addresses need a host, qrc resources do not, and every other scheme is refused.
bool WebViewMessages::IsLoadableUrl(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("qrc");
}

QList<QJsonObject> WebViewMessages::LineReader::feed(const QByteArray& data)
{
    QList<QJsonObject> messages;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype end = data.indexOf('\n', start);
        const qsizetype stop = end < 0 ? data.size() : end;
        if (!mSkipping) {
            // The limit covers what earlier calls left plus this piece. An overlong line is
            // counted once here, then ignored up to its newline, even across calls.
            if (mPending.size() + (stop - start) > kMaxLineBytes) {
                mPending.clear();
                mSkipping = true;
                ++mDropped;
            } else {
                mPending.append(data.constData() + start, stop - start);
            }
        }
        // An unfinished line stays in mPending for the next call.
        if (end < 0)
            break;
        // Blank lines are passed over without counting as dropped.
        if (!mSkipping && !mPending.trimmed().isEmpty()) {
            const QJsonObject message = Decode(mPending);
            if (message.isEmpty())
                ++mDropped;
            else
                messages.append(message);
        }
        mPending.clear();
        mSkipping = false;
        start = end + 1;
    }
    return messages;
}

} // namespace tavrin
