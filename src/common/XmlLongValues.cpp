/*
 * Empties long attribute values and comments out of an XML text in two steps: a forward scan from
 * each "<" to the end of its markup records the byte ranges to drop, then everything outside those
 * ranges is copied into a new array. plainText judges each long candidate, and one it refuses
 * stays in the text. The input comes back unchanged when it is not read as UTF-8, when the scan
 * meets a "<!" that opens neither a comment nor a CDATA section, or when nothing was cut. Markup
 * that never closes only ends the scan; cuts found before it still count.
 */
#include "common/XmlLongValues.h"

#include "common/XmlTextDevice.h"

#include <atomic>
#include <cstring>
#include <utility>
#include <vector>

namespace tavrin {

namespace {

// Shared by all calls of Emptied; atomic, so concurrent calls lose no count.
std::atomic<qint64> lookedAt{0};

bool startsWith(const char* at, const char* end, const char* what)
{
    const size_t length = std::strlen(what);
    // The length is tested first, so memcmp never reads past end.
    return size_t(end - at) >= length && std::memcmp(at, what, length) == 0;
}

const char* find(const char* from, const char* end, const char* what)
{
    return static_cast<const char*>(memmem(from, size_t(end - from), what, std::strlen(what)));
}

// Whether the bytes may stand between the quotes of an attribute value as they are, or with
// inComment as a comment's text.
bool plainText(const char* from, const char* end, bool inComment)
{
    // A gui element's start that the look for one could take it for.
    if (find(from, end, ":gui") || (inComment && find(from, end, "<gui")))
        return false;
    // XML forbids "--" inside a comment, and a final "-" would run into the closing mark.
    if (inComment && (find(from, end, "--") || (from < end && end[-1] == '-')))
        return false;
    static const char* const entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    const char* at = from;
    while (at < end) {
        const uchar byte = uchar(*at);
        if (byte >= 0x20 && byte < 0x80 && ((byte != '<' && byte != '&') || inComment)) {
            ++at;
            continue;
        }
        if (byte == '\t' || byte == '\n' || byte == '\r') {
            ++at;
            continue;
        }
        if (byte == '&') {
            const char* known = nullptr;
            for (const char* entity : entities) {
                if (startsWith(at, end, entity)) {
                    known = entity;
                    break;
                }
            }
            // Any other reference, a numeric one such as "&#10;" included, keeps the value in the
            // text. Comments never get here, since "&" is plain text in them.
            if (!known)
                return false;
            at += std::strlen(known);
            continue;
        }
        if (byte < 0x80)
            return false; // "<" or a control character
        char32_t code = 0;
        const int length = XmlTextDevice::Utf8Character(at, end, &code);
        // Both have a valid UTF-8 form, yet XML allows neither as a character.
        if (length == 0 || code == 0xFFFE || code == 0xFFFF)
            return false;
        at += length;
    }
    return true;
}

} // namespace

QByteArray XmlLongValues::Emptied(const QByteArray& text, qsizetype longBytes)
{
    const char* const begin = text.constData();
    const char* const end = begin + text.size();
    // Offsets count from begin, so a byte order mark is skipped by the scan but still copied.
    const char* at = startsWith(begin, end, "\xEF\xBB\xBF") ? begin + 3 : begin;
    if (!XmlTextDevice::ReadAsUtf8(text))
        return text;
    std::vector<std::pair<qsizetype, qsizetype>> cuts; // from, to: the bytes between two quotes
    qsizetype cutBytes = 0;
    auto scan = [&]() -> bool {
        while (at < end) {
            const char* open = static_cast<const char*>(std::memchr(at, '<', size_t(end - at)));
            if (!open)
                break;
            const char* close = nullptr;
            if (startsWith(open, end, "<!--")) {
                close = find(open + 4, end, "-->");
                if (close && close - (open + 4) > longBytes && plainText(open + 4, close, true)) {
                    cuts.emplace_back(open + 4 - begin, close - begin);
                    cutBytes += close - (open + 4);
                }
                // On to the last byte of the closing mark, so that the scan resumes behind the
                // comment.
                if (close)
                    close += 2;
            } else if (startsWith(open, end, "<![CDATA[")) {
                close = find(open + 9, end, "]]>");
            } else if (startsWith(open, end, "<!")) {
                return false; // a document type: its entities may stand for anything
            } else if (startsWith(open, end, "<?")) {
                close = find(open + 2, end, "?>");
            } else if (startsWith(open, end, "</")) {
                close = static_cast<const char*>(std::memchr(open + 2, '>', size_t(end - open - 2)));
            } else {
                // A start tag: its quotes hold its attribute values.
                const char* in = open + 1;
                // Quoted values are stepped over whole, so a ">" inside one does not end the tag.
                while (in < end && *in != '>') {
                    if (*in != '"' && *in != '\'') {
                        ++in;
                        continue;
                    }
                    const char* value = in + 1;
                    const char* valueEnd = static_cast<const char*>(std::memchr(value, *in, size_t(end - value)));
                    if (!valueEnd)
                        return true;
                    if (valueEnd - value > longBytes && plainText(value, valueEnd, false)) {
                        cuts.emplace_back(value - begin, valueEnd - begin);
                        cutBytes += valueEnd - value;
                    }
                    in = valueEnd + 1;
                }
                close = in < end ? in : nullptr;
            }
            if (!close)
                break;
            at = close + 1;
        }
        return true;
    };
    const bool plain = scan();
    lookedAt += text.size();
    if (!plain || cuts.empty())
        return text;
    // The cuts are in ascending order and never overlap. With a 5000-byte value starting at byte 6
    // of a 5009-byte text, the cut is (6, 5006): bytes 0 to 5 and the last 3 are copied, 9 in all.
    QByteArray lean;
    lean.reserve(text.size() - cutBytes);
    qsizetype from = 0;
    for (const auto& [cutFrom, cutTo] : cuts) {
        lean.append(begin + from, cutFrom - from);
        from = cutTo;
    }
    lean.append(begin + from, text.size() - from);
    return lean;
}

qint64 XmlLongValues::BytesLookedAt()
{
    return lookedAt.load();
}

} // namespace tavrin
