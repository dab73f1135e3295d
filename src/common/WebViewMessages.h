#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QUrl>

namespace tavrin {

// The messages between the application and its web-view helper program: one compact JSON object
// per line, each with a "type". Both ends read with a LineReader, so a message split over several
// reads, or several messages in one read, come out whole.
class WebViewMessages {
public:
    // Longest line either end accepts; a longer one is dropped whole, never cut into a message.
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    static QByteArray Encode(const QJsonObject& message);
    // The object of one line; an empty object when the line is not a JSON object with a text type,
    // or when any object in it names a key twice (the parser would keep one of them silently).
    static QJsonObject Decode(const QByteArray& line);
    // Whether some object in a text already known to be valid JSON names a key twice.
    static bool HasDuplicateKeys(const QByteArray& json);
    // The pages a helper may load: http and https addresses, and the application's own resources.
    static bool IsLoadableUrl(const QUrl& url);

    class LineReader {
    public:
        // Adds what was read and returns the messages it completed. Lines that are no message are
        // counted in dropped().
        QList<QJsonObject> feed(const QByteArray& data);
        int dropped() const { return mDropped; }

    private:
        QByteArray mPending;
        bool mSkipping = false;   // inside an over-long line, up to its end
        int mDropped = 0;
    };
};

} // namespace tavrin
