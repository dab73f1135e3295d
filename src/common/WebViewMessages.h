#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace tavrin {

// The messages between the application and its web-view helper program: one compact JSON object
// per line, each with a "type". Both ends read with a LineReader, so a message split over several
// reads, or several messages in one read, come out whole.
class WebViewMessages {
public:
    // Longest line either end accepts; a longer one is dropped whole, never cut into a message.
    static constexpr qsizetype kMaxLineBytes = 16 * 1024 * 1024;

    static QByteArray Encode(const QJsonObject& message);
    // The object of one line; an empty object when the line is not a JSON object with a text type.
    static QJsonObject Decode(const QByteArray& line);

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
