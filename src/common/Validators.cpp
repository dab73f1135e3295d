/*
 * Makes and checks the identifiers, numbers and addresses that users type or the daemon reports.
 * The pattern tests search a text rather than match all of it, so a function that wants an exact
 * text adds a length check or an anchor. Device IDs also have an arithmetic path: the alphabet
 * index feeds the check character, both feed the canonical form, and comparison rests on that
 * form. Apart from patterns compiled once on first use, nothing is kept between calls.
 */
#include "common/Validators.h"

#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <chrono>

namespace tavrin {

namespace {

bool Found(const QRegularExpression& pattern, const QString& text)
{
    return pattern.match(text).hasMatch();
}

} // namespace

// The result depends on the clock, so each call is meant to give a new ID. An empty device ID
// would leave the last part empty.
QString GenerateFolderID()
{
    const QString deviceID = mMyID;
    // One reading of the clock gives both the date-time text and its nanoseconds.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const qint64 nanosecondsSinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
    const QDateTime moment = QDateTime::fromMSecsSinceEpoch(nanosecondsSinceEpoch / 1000000);
    // The remainder within the second, which repeats the milliseconds and adds the finer digits:
    // 5123456789 ns gives 5123 ms above and 123456789 here.
    const qint64 nanoseconds = nanosecondsSinceEpoch % 1000000000;

    const QString input = deviceID + moment.toString(Qt::ISODateWithMs) + QString::number(nanoseconds);
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(input.toUtf8(), QCryptographicHash::Md5).toHex().toUpper());
    // Only the first 14 of the digest's 32 hex digits are used.
    return digest.mid(0, 7) + QLatin1Char('-') + digest.mid(7, 7) + QLatin1Char('-') + deviceID.left(7);
}

bool IsDeviceID(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}-[A-Z0-9]{7}"));
    // The pattern has no anchors, but it spans exactly 63 characters (8 * 7 + 7 dashes), so in a
    // text of that length it can only match the whole. It tests shape alone: 0, 1, 8 and 9 pass
    // here though they are outside the device ID alphabet.
    return text.size() == 63 && Found(pattern, text);
}

// Unlike IsDeviceID this accepts an ID inside a longer text, as long as no letter, digit or
// underscore touches either end of it.
bool VerifyMachineID(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\b([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-([0-9A-Z]{7})-"
        "([0-9A-Z]{7})\\b"));
    return !text.isEmpty() && Found(pattern, text);
}

namespace {
constexpr char kDeviceIDAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// The 5-bit value of a character: A-Z give 0-25 and 2-7 give 26-31. Lower case gives -1, so
// callers that accept it must convert to upper case first.
int DeviceIDAlphabetIndex(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 'A' && u <= 'Z')
        return u - 'A';
    if (u >= '2' && u <= '7')
        return 26 + (u - '2');
    return -1;
}
} // namespace

// The Luhn scheme in base 32. Weights alternate 1, 2, 1 and so on from the left, and each product
// adds its two base-32 digits to the sum. With "R" (17) second and "A" (0) elsewhere, the product
// is 34, which adds 1 + 2 = 3, so the check value is 29, the character "5".
QChar DeviceIDCheckCharacter(QStringView block)
{
    int sum = 0;
    int factor = 1;
    for (const QChar c : block) {
        const int v = DeviceIDAlphabetIndex(c);
        if (v < 0)
            return QChar();
        const int product = factor * v;
        sum += product / 32 + product % 32;
        factor = factor == 1 ? 2 : 1;
    }
    // The outer remainder matters when the sum is a multiple of 32: it turns 32 into 0 ("A")
    // instead of reading the terminator behind the alphabet.
    return QLatin1Char(kDeviceIDAlphabet[(32 - sum % 32) % 32]);
}

bool HasValidDeviceIDChecks(const QString& text)
{
    if (!IsDeviceID(text))
        return false;
    QString plain = text;
    plain.remove(QLatin1Char('-'));
    // Each block of 14 is two printed groups without their dash: 13 data characters, then the
    // check character at offset 13. IsDeviceID has ensured 56 characters, so the indexes stay in
    // range.
    for (int block = 0; block < 4; ++block) {
        const QStringView data = QStringView(plain).mid(block * 14, 13);
        const QChar check = DeviceIDCheckCharacter(data);
        if (check.isNull() || check != plain.at(block * 14 + 13))
            return false;
    }
    return true;
}

namespace {
// Tests for the canonical form in place, without building a string, because CanonicalDeviceID
// tries this first on every call. Lower case fails here and takes the longer way.
bool IsCanonicalDeviceID(const QString& text)
{
    if (text.size() != 63)
        return false;
    QChar plain[56];
    for (int i = 0; i < 63; ++i) {
        const QChar c = text.at(i);
        if (i % 8 == 7) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (DeviceIDAlphabetIndex(c) < 0) {
            return false;
        } else {
            // i / 8 is the number of dashes passed so far, so text position 62 lands at 62 - 7 =
            // 55, the last place.
            plain[i - i / 8] = c;
        }
    }
    for (int block = 0; block < 4; ++block) {
        if (DeviceIDCheckCharacter(QStringView(plain + block * 14, 13)) != plain[block * 14 + 13])
            return false;
    }
    // Index 54 is the last data character. Only its top bit belongs to the 32 bytes, so the low
    // four must be zero, which leaves "A" (0) and "Q" (16).
    return (DeviceIDAlphabetIndex(plain[54]) & 0xF) == 0;
}
} // namespace

QString CanonicalDeviceID(const QString& text)
{
    // Every answer about connections compares IDs, nearly always given in canonical form, which
    // is itself: its check characters hold and its last data character carries no bits beyond
    // the 256.
    if (IsCanonicalDeviceID(text))
        return text;
    // Else the work runs on plain arrays.
    const QString plain = text.toUpper();
    const bool grouped = plain.size() == 63;
    if (!grouped && plain.size() != 56)
        return QString();
    // The data characters are 5 bits each: 52 of them carry 260 bits, of which the 32 bytes use 256.
    uchar bytes[32] = {};
    int bit = 0;
    // i counts the ID's own characters and at the position in the text; they drift apart by one at
    // each dash when the text is grouped.
    for (int i = 0, at = 0; i < 56; ++i, ++at) {
        if (grouped && at % 8 == 7) {
            if (plain.at(at) != QLatin1Char('-'))
                return QString();
            ++at;
        }
        const int value = DeviceIDAlphabetIndex(plain.at(at));
        if (value < 0)
            return QString();
        // Check characters must be in the alphabet but are not compared: a wrong one is dropped
        // here and replaced below, so a result does not prove that the given checks were right.
        if (i % 14 == 13)
            continue;
        // Bits go in from the highest down: bit 10 is 0x20 in byte 1. The last four of the 260
        // find no place and are lost.
        for (int b = 4; b >= 0; --b, ++bit) {
            if (bit < 256 && (value >> b) & 1)
                bytes[bit / 8] |= uchar(0x80 >> (bit % 8));
        }
    }
    QChar data[52];
    for (int start = 0, n = 0; start < 260; start += 5, ++n) {
        int value = 0;
        // Bits 256 to 259 read as zero, which gives the last data character its fixed form.
        for (int b = start; b < start + 5; ++b)
            value = (value << 1) | (b < 256 ? (bytes[b / 8] >> (7 - b % 8)) & 1 : 0);
        data[n] = QLatin1Char(kDeviceIDAlphabet[value]);
    }
    QChar withChecks[56];
    for (int block = 0; block < 4; ++block) {
        const QChar* part = data + block * 13;
        std::copy(part, part + 13, withChecks + block * 14);
        withChecks[block * 14 + 13] = DeviceIDCheckCharacter(QStringView(part, 13));
    }
    // The string starts as all dashes and i + i / 7 steps over every eighth place, so character 7
    // goes to position 8 and the dash at 7 stays.
    QString id(63, QLatin1Char('-'));
    for (int i = 0; i < 56; ++i)
        id[i + i / 7] = withChecks[i];
    return id;
}

QString DeviceIDKey(const QString& text)
{
    // A daemon keeps one form of an ID; any other form of the same ID names the same device.
    const QString canonical = CanonicalDeviceID(text);
    return canonical.isEmpty() ? text.toCaseFolded() : canonical;
}

// Texts that are not device IDs are equal when they differ only in case, and two empty texts are
// equal too.
bool SameDeviceID(const QString& a, const QString& b)
{
    return DeviceIDKey(a) == DeviceIDKey(b);
}

QString splitDeviceID(const QString& text)
{
    // 63 characters that are also 63 bytes: the cut never falls inside a character.
    if (text.size() != 63 || text.toUtf8().size() != 63)
        return QString();
    return text.left(32) + CR() + text.right(31);
}

// Empty text and numbers beyond 64 bits fail the conversion; a sign is accepted.
bool IsStringIntegerValue(const QString& text)
{
    bool ok = false;
    text.toLongLong(&ok);
    return ok;
}

// The 64-bit conversion keeps large input from wrapping into the range: "65536" is read as itself
// and refused, like "0" and "-1".
bool VerifyPort(const QString& text)
{
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    return ok && number > 0 && number <= 65535;
}

bool VerifyIPv4(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b((25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)(\\.|$)){4}\\b"));
    return !text.isEmpty() && Found(pattern, text);
}

bool VerifyIPv6(const QString& text)
{
    // Sixteen alternatives: seven forms ending in a dotted IPv4 part, the full eight groups, and
    // the forms compressed with "::".
    static const QRegularExpression pattern(QStringLiteral(
        "(?:(?:[0-9a-f]{1,4}(?::(?!:))){6}(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-"
        "4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,4}[0-9a-f]{1,4})?(?:::(?!:))(?:"
        "25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:("
        "?:[0-9a-f]{1,4}(?::(?!:))){0,3}[0-9a-f]{1,4})?(?:::(?!:))(?:[0-9a-f]{1,4}(?::(?!:)))?(?:25[0-4]|"
        "2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:(?:[0-9a-"
        "f]{1,4}(?::(?!:))){0,2}[0-9a-f]{1,4})?(?:::(?!:))(?:[0-9a-f]{1,4}(?::(?!:))){0,2}(?:25[0-4]|2[0-"
        "4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:(?:[0-9a-f]{1"
        ",4}(?::(?!:))){0,1}[0-9a-f]{1,4})?(?:::(?!:))(?:[0-9a-f]{1,4}(?::(?!:))){0,3}(?:25[0-4]|2[0-4]\\"
        "d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:[0-9a-f]{1,4}){0,"
        "1}(?:::(?!:))(?:[0-9a-f]{1,4}(?::(?!:))){0,4}(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:"
        "25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:::(?!:))(?:[0-9a-f]{1,4}(?::(?!:))){0,5}(?:25[0-4"
        "]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)(?:\\.(?:25[0-4]|2[0-4]\\d|1\\d\\d|[1-9]\\d|\\d)){3}|(?:[0-9a-f"
        "]{1,4}(?::(?!:))){7}[0-9a-f]{1,4}|(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,6}[0-9a-f]{1,4})?(?:::(?!:))|"
        "(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,5}[0-9a-f]{1,4})?(?:::(?!:))(?:[0-9a-f]{1,4})?|(?:(?:[0-9a-f]{1"
        ",4}(?::(?!:))){0,4}[0-9a-f]{1,4})?(?:::(?!:))(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,1}[0-9a-f]{1,4})?|"
        "(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,3}[0-9a-f]{1,4})?(?:::(?!:))(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,2}"
        "[0-9a-f]{1,4})?|(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,2}[0-9a-f]{1,4})?(?:::(?!:))(?:(?:[0-9a-f]{1,4}"
        "(?::(?!:))){0,3}[0-9a-f]{1,4})?|(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,1}[0-9a-f]{1,4})?(?:::(?!:))(?:"
        "(?:[0-9a-f]{1,4}(?::(?!:))){0,4}[0-9a-f]{1,4})?|(?:[0-9a-f]{1,4})?(?:::(?!:))(?:(?:[0-9a-f]{1,4}"
        "(?::(?!:))){0,5}[0-9a-f]{1,4})?|(?:::(?!:))(?:(?:[0-9a-f]{1,4}(?::(?!:))){0,6}[0-9a-f]{1,4})?)"),
        QRegularExpression::CaseInsensitiveOption);
    if (text.isEmpty())
        return false;
    // Brackets go from a copy, so "[::1]" is tested as "::1".
    QString bare = text;
    const qsizetype open = bare.indexOf(QLatin1Char('['));
    if (open >= 0)
        bare.remove(open, 1);
    const qsizetype close = bare.indexOf(QLatin1Char(']'));
    if (close >= 0)
        bare.remove(close, 1);
    return Found(pattern, bare);
}

namespace {
// What follows the scheme must name a host, and a port when one is given must be 1-65535: the
// daemon cannot dial anything else.
bool HostAndPortUsable(const QString& text)
{
    // Trailing blanks are the daemon's to ignore; a leading one has already failed the scheme test.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    return url.port() == -1 || (url.port() >= 1 && url.port() <= 65535);
}
} // namespace

bool VerifyDiscoveryAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(tcp://|quic://|dynamic\\+https://|tcp4://|tcp6://|http://|https://)"));
    // "default" is no URL, so it is compared first and exactly. The scheme test is case-sensitive
    // and anchored at the start.
    return text == QLatin1String("default") || (Found(pattern, text) && HostAndPortUsable(text));
}

bool VerifyRelayAddress(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(tcp://|quic://|dynamic\\+https://|tcp4://|tcp6://|relay://)"));
    return text == QLatin1String("default") || (Found(pattern, text) && HostAndPortUsable(text));
}

} // namespace tavrin
