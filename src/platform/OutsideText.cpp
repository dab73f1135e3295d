#include "platform/OutsideText.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace tavrin {

namespace {

constexpr QChar kIsolateStart(0x2068); // first strong isolate
constexpr QChar kIsolateEnd(0x2069);   // pop directional isolate

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// Characters drawn as nothing or as a blank although they are no format character: the joiner
// of graphemes, the variation selectors, the Hangul fillers, the Khmer and Mongolian inherent
// vowels and selectors, the Braille blank, and the rooms kept for more of their kind.
bool isBlankByNature(char32_t c)
{
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F)
        || (c >= 0x2060 && c <= 0x206F) || c == 0x2800 || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F)
        || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool isPicture(char32_t c)
{
    return c != 0 && QChar::category(c) == QChar::Symbol_Other;
}

bool isSkinTone(char32_t c)
{
    return c >= 0x1F3FB && c <= 0x1F3FF;
}

// A joiner between two pictures, and a presentation selector after one, make one picture that
// shows: they are kept there and written out everywhere else.
bool isPartOfPicture(const QList<char32_t>& codes, qsizetype at)
{
    const char32_t c = codes[at];
    const char32_t next = at + 1 < codes.size() ? codes[at + 1] : 0;
    if (c == 0xFE0E || c == 0xFE0F) {
        const char32_t before = at > 0 ? codes[at - 1] : 0;
        const bool keycap = next == 0x20E3 && ((before >= '0' && before <= '9') || before == '#' || before == '*');
        return isPicture(before) || keycap;
    }
    if (c == 0x200D) {
        qsizetype before = at - 1;
        while (before >= 0 && (codes[before] == 0xFE0F || isSkinTone(codes[before])))
            --before;
        return before >= 0 && isPicture(codes[before]) && isPicture(next);
    }
    return false;
}

// The controls, which are written out wherever they stand.
bool isControl(char32_t c)
{
    // A surrogate here stands alone: no character, and drawn as nothing a reader could name.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isDirectionControl(c)
        || (c >= 0xD800 && c <= 0xDFFF);
}

// Drawn as nothing: written out unless it helps make a picture.
bool isInvisible(char32_t c)
{
    return QChar::category(c) == QChar::Other_Format || isBlankByNature(c);
}

bool writtenOut(const QList<char32_t>& codes, qsizetype at)
{
    const char32_t c = codes[at];
    if (isControl(c))
        return true;
    return isInvisible(c) && !isPartOfPicture(codes, at);
}

// One pass that tells a text with nothing to write out, the usual name, from one that needs the
// whole work: a control or an invisible character is somewhere in it (one that a picture keeps
// takes the whole work too, which keeps it).
bool mayWriteOut(QStringView text)
{
    // Most names are plain ASCII: blocks of them are passed with no branch for each character,
    // which the compiler makes vector code of. Names come by the hundred a second from a busy daemon.
    constexpr qsizetype kBlock = 16;
    const char16_t* const units = text.utf16();
    qsizetype i = 0;
    for (; i + kBlock <= text.size(); i += kBlock) {
        unsigned outside = 0;
        for (qsizetype k = 0; k < kBlock; ++k)
            outside |= unsigned(char16_t(units[i + k] - 0x20) >= 0x5F);
        if (outside)
            break;
    }
    for (; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (c >= 0x20 && c < 0x7F)
            continue;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        if (isControl(c) || isInvisible(c))
            return true;
    }
    return false;
}

// Its code rather than the pictures made for the controls: not every font has those, and a
// box of missing glyphs would tell one control from no other.
QString code(char32_t c)
{
    return QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
}

// The text's characters, a surrogate pair as one and a lone surrogate as itself.
QList<char32_t> codesOf(QStringView text, QList<qsizetype>* starts)
{
    QList<char32_t> codes;
    codes.reserve(text.size());
    starts->reserve(text.size() + 1);
    for (qsizetype i = 0; i < text.size(); ++i) {
        starts->append(i);
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        codes.append(c);
    }
    starts->append(text.size());
    return codes;
}

// The text as the pieces it is shown with: its grapheme clusters, so that a cut never parts a
// letter from its accents or a picture from its skin tone, each further cut before a character
// that is written out (its code stands on its own).
QStringList pieces(QStringView text)
{
    QList<qsizetype> starts;
    const QList<char32_t> codes = codesOf(text, &starts);
    QStringList result;
    result.reserve(codes.size());
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype clusterEnd = 0;
    QString piece;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const bool newCluster = starts[i] >= clusterEnd;
        if (newCluster) {
            clusters.setPosition(starts[i]);
            clusterEnd = clusters.toNextBoundary();
            if (clusterEnd < 0)
                clusterEnd = text.size();
        }
        const bool out = writtenOut(codes, i);
        if ((newCluster || out) && !piece.isEmpty()) {
            result.append(piece);
            piece.clear();
        }
        if (out)
            piece = code(codes[i]);
        else
            piece += QStringView(text).mid(starts[i], starts[i + 1] - starts[i]);
    }
    if (!piece.isEmpty())
        result.append(piece);
    return result;
}

qsizetype lengthOf(const QStringList& parts, qsizetype from, qsizetype to)
{
    qsizetype length = 0;
    for (qsizetype i = from; i < to; ++i)
        length += parts[i].size();
    return length;
}

// The pieces of a text that may show: all of them, or those of its two ends.
struct Shown {
    QStringList head;
    QStringList tail;
    bool whole = true;
};

bool isRegionalIndicatorAt(QStringView text, qsizetype at)
{
    return at >= 0 && at + 1 < text.size() && text[at].unicode() == 0xD83C && text[at + 1].unicode() >= 0xDDE6
        && text[at + 1].unicode() <= 0xDDFF;
}

// Where a window of the text's end may start: a run of flags pairs its letters from the run's
// start, so a window that starts inside one starts at a letter that begins a flag (a look back
// over the flags alone, far less than a pass of the writer).
qsizetype tailStart(QStringView text, qsizetype from)
{
    if (from > 0 && text[from].isLowSurrogate())
        --from;
    qsizetype letters = 0;
    for (qsizetype at = from - 2; isRegionalIndicatorAt(text, at); at -= 2)
        ++letters;
    return letters % 2 ? from - 2 : from;
}

// What of a text can be shown in maxLength characters: the whole of it, or only its start and
// its end when it is long enough to be cut for sure. A character shows as itself or as its
// longer code, so no more than maxLength characters of either end can show; a few more are
// taken so that a cluster at a window's edge is read as it is in the whole text, and the piece
// that the edge may part is dropped. The rest is never looked at: a field of millions of
// characters costs what its ends do.
Shown shownOf(QStringView text, qsizetype maxLength)
{
    // Grapheme rules look a few characters around a boundary; a cluster longer than this at a
    // window's edge is dropped with the edge's piece, which costs room, never a wrong cut.
    constexpr qsizetype kMargin = 32;
    const qsizetype window = qMax<qsizetype>(maxLength, 3) + kMargin;
    Shown shown;
    if (text.size() <= 2 * window) {
        shown.head = pieces(text);
        return shown;
    }
    shown.whole = false;
    shown.head = pieces(text.first(window));
    shown.head.removeLast();
    shown.tail = pieces(text.sliced(tailStart(text, text.size() - window)));
    shown.tail.removeFirst();
    return shown;
}

// The pieces with at most maxLength characters: a longer text keeps as much of its end as
// endRoom allows (from the piece keepFrom of the tail on, when that fits), the rest of the room
// goes to its start, and one "…" stands for what lies between.
QString shortened(const Shown& shown, qsizetype maxLength, qsizetype keepFrom)
{
    const QStringList& head = shown.head;
    const QStringList& tail = shown.whole ? shown.head : shown.tail;
    if (shown.whole && lengthOf(head, 0, head.size()) <= maxLength)
        return head.join(QString());
    const qsizetype room = qMax<qsizetype>(maxLength - 1, 2);
    const qsizetype endRoom = room - qMax<qsizetype>(room / 3, 1);
    qsizetype end = tail.size();
    qsizetype endLength = 0;
    const qsizetype wanted = keepFrom >= 0 ? qMin(lengthOf(tail, keepFrom, tail.size()), endRoom) : room / 2;
    while (end > 0 && endLength + tail[end - 1].size() <= wanted) {
        endLength += tail[end - 1].size();
        --end;
    }
    // Of a whole text the start stops where the end begins; the windows of a cut one never meet.
    const qsizetype startBound = shown.whole ? end : head.size();
    qsizetype start = 0;
    qsizetype startLength = 0;
    while (start < startBound && startLength + head[start].size() <= room - endLength) {
        startLength += head[start].size();
        ++start;
    }
    return QStringList(head.mid(0, start)).join(QString()) + QChar(0x2026) + QStringList(tail.mid(end)).join(QString());
}

// Set apart from the sentence around it, so that its right-to-left letters and ours do not
// reorder each other. It cannot close the isolate itself: its own direction controls are
// written out.
QString isolated(const QString& shown)
{
    if (shown.isEmpty())
        return shown;
    return kIsolateStart + shown + kIsolateEnd;
}

} // namespace

QString OutsideText::Visible(QStringView text)
{
    return isolated(mayWriteOut(text) ? pieces(text).join(QString()) : text.toString());
}

QString OutsideText::OnItsOwn(const QString& text)
{
    if (!mayWriteOut(text))
        return text;
    const QString shown = pieces(text).join(QString());
    // A character written out takes more room than it did: the same length means none was.
    return shown.size() == text.size() ? text : shown;
}

QString OutsideText::Path(QStringView path, qsizetype maxLength)
{
    const Shown shown = shownOf(path, maxLength);
    const QStringList& tail = shown.whole ? shown.head : shown.tail;
    qsizetype lastSlash = -1;
    // A trailing "/" does not end the name that is to stay in view.
    for (qsizetype i = tail.size() - 2; i >= 0 && lastSlash < 0; --i) {
        if (tail[i] == QLatin1String("/"))
            lastSlash = i;
    }
    return isolated(shortened(shown, maxLength, lastSlash >= 0 ? lastSlash : 0));
}

QString OutsideText::Line(QStringView line, qsizetype maxLength)
{
    return isolated(shortened(shownOf(line, maxLength), maxLength, -1));
}

QString OutsideText::Unisolated(QStringView text)
{
    QString plain;
    plain.reserve(text.size());
    qsizetype from = 0;
    for (qsizetype start = text.indexOf(kIsolateStart); start >= 0; start = text.indexOf(kIsolateStart, start + 1)) {
        // Visible writes out whatever isolate its words hold: a pair it made holds none.
        const qsizetype end = text.indexOf(kIsolateEnd, start + 1);
        const qsizetype next = text.indexOf(kIsolateStart, start + 1);
        if (end < 0)
            break;
        if (next >= 0 && next < end)
            continue;
        plain += text.sliced(from, start - from);
        plain += text.sliced(start + 1, end - start - 1);
        from = end + 1;
        start = end;
    }
    plain += text.sliced(from);
    return plain;
}

} // namespace tavrin
