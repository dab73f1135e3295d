#include "common/WebViewMessages.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUtf8StringView>

namespace tavrin {

QByteArray WebViewMessages::Encode(const QJsonObject& message)
{
    // Compact JSON escapes every line break inside texts, so the newline ends the message.
    return QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject WebViewMessages::Decode(const QByteArray& line)
{
    if (!QUtf8StringView(line).isValidUtf8())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return {};
    const QJsonObject object = document.object();
    if (!object.value(QStringLiteral("type")).isString())
        return {};
    return object;
}

QList<QJsonObject> WebViewMessages::LineReader::feed(const QByteArray& data)
{
    QList<QJsonObject> messages;
    qsizetype start = 0;
    while (start < data.size()) {
        const qsizetype end = data.indexOf('\n', start);
        const qsizetype stop = end < 0 ? data.size() : end;
        if (!mSkipping) {
            if (mPending.size() + (stop - start) > kMaxLineBytes) {
                mPending.clear();
                mSkipping = true;
                ++mDropped;
            } else {
                mPending.append(data.constData() + start, stop - start);
            }
        }
        if (end < 0)
            break;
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
