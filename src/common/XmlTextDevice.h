#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QXmlStreamReader>

namespace tavrin {

// The bytes of an XML text for a QXmlStreamReader, which then decodes them as it goes. Qt's reader
// decodes what it reads a chunk at a time and, meeting bytes that are no UTF-8, says so at the start
// of their chunk: whether it read an element ahead of such bytes would depend on how far they lie
// from it (within about 8 KB, not at all). So a text read as UTF-8 is handed out only up to its first
// byte that is no UTF-8, checked as it is read: every reader stops right there, and Damage says that
// the text is damaged at that place. A text read in another encoding is handed out whole.
class XmlTextDevice : public QIODevice {
public:
    explicit XmlTextDevice(const QByteArray& text);

    // Why the text is not well-formed once the reader has read all it could: the reader's own error,
    // or the bytes that are no UTF-8 where it stopped at them. No error and "" when it is well-formed.
    struct Damage {
        QXmlStreamReader::Error error = QXmlStreamReader::NoError;
        QString message; // "Premature end of document."
        qint64 line = 0;
        qint64 column = 0;
        // "Premature end of document. (line 12, column 1)"
        QString Text() const;
    };
    Damage DamageOf(const QXmlStreamReader& reader) const;

    // Whether a reader reads the text as UTF-8: no byte order mark nor zero bytes of another
    // encoding, and no declaration that names another.
    static bool ReadAsUtf8(const QByteArray& text);
    // The length of the UTF-8 character at the place (1 to 4) and its code; 0 when the bytes
    // there are no UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate,
    // beyond U+10FFFF).
    static int Utf8Character(const char* at, const char* end, char32_t* code);

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    // Checks the bytes up to at least upTo (whole characters) unless a byte that is no UTF-8 comes
    // first; returns how far they may be handed out.
    qsizetype checkedTo(qsizetype upTo) const;

    const QByteArray mText;
    const bool mChecks;
    mutable qsizetype mChecked = 0;   // the bytes before this place are UTF-8
    mutable qsizetype mBadAt = -1;    // the first byte that is no UTF-8
    qsizetype mRead = 0;
};

} // namespace tavrin
