#include "common/OutsideText.h"

#include <QStringList>

namespace tavrin {

namespace {

bool isDirectionControl(char32_t c)
{
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E || c == 0x200F || c == 0x061C;
}

// What one character (a surrogate pair counts as one) is shown as. Its code rather than the
// pictures made for the controls: not every font has those, and a box of missing glyphs would
// tell one control from no other.
QString shown(char32_t c)
{
    // A surrogate here stands alone: no character, and drawn as nothing a reader could name.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || isDirectionControl(c)
        || (c >= 0xD800 && c <= 0xDFFF))
        return QStringLiteral("<U+%1>").arg(QString::number(uint(c), 16).toUpper().rightJustified(4, QLatin1Char('0')));
    return QString::fromUcs4(&c, 1);
}

// The text as the pieces it is shown with, one per character.
QStringList pieces(QStringView text)
{
    QStringList result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        result.append(shown(c));
    }
    return result;
}

qsizetype lengthOf(const QStringList& parts, qsizetype from, qsizetype to)
{
    qsizetype length = 0;
    for (qsizetype i = from; i < to; ++i)
        length += parts[i].size();
    return length;
}

// The pieces with at most maxLength characters: a longer text keeps as much of its end as
// endRoom allows (from the piece keepFrom on, when that fits), the rest of the room goes to its
// start, and one "…" stands for what lies between.
QString shortened(const QStringList& parts, qsizetype maxLength, qsizetype keepFrom)
{
    const qsizetype total = lengthOf(parts, 0, parts.size());
    if (total <= maxLength)
        return parts.join(QString());
    const qsizetype room = qMax<qsizetype>(maxLength - 1, 2);
    const qsizetype endRoom = room - qMax<qsizetype>(room / 3, 1);
    qsizetype end = parts.size();
    qsizetype endLength = 0;
    const qsizetype wanted = keepFrom >= 0 ? qMin(lengthOf(parts, keepFrom, parts.size()), endRoom) : room / 2;
    while (end > 0 && endLength + parts[end - 1].size() <= wanted) {
        endLength += parts[end - 1].size();
        --end;
    }
    qsizetype start = 0;
    qsizetype startLength = 0;
    while (start < end && startLength + parts[start].size() <= room - endLength) {
        startLength += parts[start].size();
        ++start;
    }
    return QStringList(parts.mid(0, start)).join(QString()) + QChar(0x2026) + QStringList(parts.mid(end)).join(QString());
}

} // namespace

QString OutsideText::Visible(QStringView text)
{
    return pieces(text).join(QString());
}

QString OutsideText::Path(QStringView path, qsizetype maxLength)
{
    const QStringList parts = pieces(path);
    qsizetype lastSlash = -1;
    // A trailing "/" does not end the name that is to stay in view.
    for (qsizetype i = parts.size() - 2; i >= 0 && lastSlash < 0; --i) {
        if (parts[i] == QLatin1String("/"))
            lastSlash = i;
    }
    return shortened(parts, maxLength, lastSlash >= 0 ? lastSlash : 0);
}

QString OutsideText::Line(QStringView line, qsizetype maxLength)
{
    return shortened(pieces(line), maxLength, -1);
}

} // namespace tavrin
