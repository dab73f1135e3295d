/*
 * Serves an XML text to a stream reader and, where the text is read as UTF-8, stops at the first
 * byte that is not. The constructor settles once whether the text is checked; after that readData
 * and atEnd go through checkedTo, which validates only the stretch not yet looked at. mChecked and
 * mBadAt carry that progress between calls, and mRead is how much has been handed out. DamageOf
 * belongs after the reading: it weighs the reader's own error against mBadAt and turns that place
 * into a line and column.
 */
#include "common/XmlTextDevice.h"

#include <QCoreApplication>
#include <QStringConverter>

#include <cstring>
#include <optional>

namespace tavrin {

namespace {

bool isContinuation(char byte)
{
    return (uchar(byte) & 0xC0) == 0x80;
}

// The line and column a reader gives for a place: lines end at "\n", "\r\n" or "\r"; columns count
// UTF-16 units from 0.
void placeOf(const QByteArray& text, qsizetype at, qint64* line, qint64* column)
{
    const char* data = text.constData();
    *line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (data[i] == '\n' || (data[i] == '\r' && (i + 1 >= at || data[i + 1] != '\n'))) {
            ++*line;
            lineStart = i + 1;
        }
    }
    *column = 0;
    for (qsizetype i = lineStart; i < at; ++i) {
        const uchar byte = uchar(data[i]);
        if (!isContinuation(char(byte)))
            *column += byte >= 0xF0 ? 2 : 1;
    }
}

} // namespace

XmlTextDevice::XmlTextDevice(const QByteArray& text) : mText(text), mChecks(ReadAsUtf8(text))
{
    // Read straight from the text, not through a buffer of the device's own.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

bool XmlTextDevice::ReadAsUtf8(const QByteArray& text)
{
    const std::optional<QStringConverter::Encoding> encoding = QStringConverter::encodingForData(text, u'<');
    // When nothing was detected, the declaration, if there is one, decides.
    if (encoding && *encoding != QStringConverter::Utf8)
        return false;
    const char* begin = text.constData();
    const char* const end = begin + text.size();
    if (text.startsWith("\xEF\xBB\xBF"))
        begin += 3;
    if (end - begin < 5 || std::memcmp(begin, "<?xml", 5) != 0)
        return true;
    const char* declarationEnd = static_cast<const char*>(memmem(begin, size_t(end - begin), "?>", 2));
    if (!declarationEnd)
        return false;
    const char* encodingName = static_cast<const char*>(memmem(begin, size_t(declarationEnd - begin), "encoding", 8));
    if (!encodingName)
        return true;
    const char* at = encodingName + 8;
    while (at < declarationEnd && std::strchr(" \t\r\n=", *at))
        ++at;
    if (at >= declarationEnd || (*at != '"' && *at != '\''))
        return false;
    const char quote = *at++;
    const char* close = static_cast<const char*>(std::memchr(at, quote, size_t(declarationEnd - at)));
    if (!close)
        return false;
    // Named as the reader knows it: "utf8" and "UTF_8" are UTF-8 to it as well.
    const std::optional<QStringConverter::Encoding> named = QStringConverter::encodingForName(QByteArray(at, close - at).constData());
    return named && *named == QStringConverter::Utf8;
}

int XmlTextDevice::Utf8Character(const char* at, const char* end, char32_t* code)
{
    if (at >= end)
        return 0;
    const uchar byte = uchar(*at);
    int length = 0;
    char32_t value = 0;
    if (byte < 0x80) {
        length = 1;
        value = byte;
    } else if ((byte & 0xE0) == 0xC0) {
        length = 2;
        value = byte & 0x1F;
    } else if ((byte & 0xF0) == 0xE0) {
        length = 3;
        value = byte & 0x0F;
    } else if ((byte & 0xF8) == 0xF0) {
        length = 4;
        value = byte & 0x07;
    } else {
        return 0;
    }
    if (end - at < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if (!isContinuation(at[i]))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (uchar(at[i]) & 0x3F);
    }
    // The smallest code that needs each length, so overlong forms fail: C0 80 decodes to 0, below
    // the 0x80 for two bytes.
    static const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    if (code)
        *code = value;
    return length;
}

qsizetype XmlTextDevice::checkedTo(qsizetype upTo) const
{
    if (!mChecks)
        return mText.size();
    // The first bad place is final; nothing behind it is examined or handed out.
    if (mBadAt >= 0)
        return mBadAt;
    const qsizetype size = mText.size();
    upTo = qMin(upTo, size);
    if (upTo <= mChecked)
        return mChecked;
    const char* data = mText.constData();
    // Whole characters: on over the rest of one that the place falls in.
    for (int i = 0; i < 3 && upTo < size && isContinuation(data[upTo]); ++i)
        ++upTo;
    // mChecked lies on a character boundary, so validating can start there and cover the new bytes
    // alone.
    if (QUtf8StringView(data + mChecked, upTo - mChecked).isValidUtf8()) {
        mChecked = upTo;
        return mChecked;
    }
    // Rare: where exactly.
    const char* at = data + mChecked;
    const char* const end = data + upTo;
    while (at < end) {
        const int length = Utf8Character(at, end, nullptr);
        if (length == 0)
            break;
        at += length;
    }
    // The loop stopped at the start of the bad character, so good ones ahead of it in this stretch
    // are still handed out.
    mChecked = at - data;
    mBadAt = mChecked;
    return mBadAt;
}

qint64 XmlTextDevice::size() const
{
    // Shrinks from the whole length to the bad place once checking has come upon it.
    return mBadAt >= 0 ? mBadAt : mText.size();
}

bool XmlTextDevice::atEnd() const
{
    // Asks for one byte beyond mRead, so a bad byte right there already counts as the end.
    return mRead >= checkedTo(mRead + 1);
}

qint64 XmlTextDevice::readData(char* data, qint64 maxSize)
{
    // checkedTo may answer further than asked, so its result is cut to maxSize: for 4 bytes of
    // "abc" and a three-byte character it checks 6, and 4 are handed out.
    const qsizetype end = qMin<qsizetype>(checkedTo(mRead + qsizetype(maxSize)), mRead + qsizetype(maxSize));
    const qsizetype length = qMax<qsizetype>(0, end - mRead);
    std::memcpy(data, mText.constData() + mRead, size_t(length));
    mRead += length;
    return length;
}

QString XmlTextDevice::Damage::Text() const
{
    return QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
}

XmlTextDevice::Damage XmlTextDevice::DamageOf(const QXmlStreamReader& reader) const
{
    // An error of the reader's own that is not the end of what it was handed came first.
    if (reader.hasError() && (mBadAt < 0 || reader.error() != QXmlStreamReader::PrematureEndOfDocumentError))
        return {reader.error(), reader.errorString(), reader.lineNumber(), reader.columnNumber()};
    // Checking can run ahead of reading, so the bad place is reported only once everything before
    // it has been handed out.
    if (mBadAt >= 0 && mRead >= mBadAt) {
        Damage damage{QXmlStreamReader::NotWellFormedError,
                      QCoreApplication::translate("QXmlStream", "Encountered incorrectly encoded content.")};
        placeOf(mText, mBadAt, &damage.line, &damage.column);
        return damage;
    }
    return {};
}

} // namespace tavrin
