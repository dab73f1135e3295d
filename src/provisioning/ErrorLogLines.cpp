#include "provisioning/ErrorLogLines.h"

namespace tavrin {

namespace {

// The heading of one thread's frames in a runtime's crash dump: "goroutine 1 [running]:".
bool isTraceHeading(QByteArrayView text)
{
    return text.startsWith("goroutine ") && text.endsWith("]:");
}

// Where a frame lies, below its function: "\t/src/tavrind/main.go:12 +0x1d", "\tat a.b(c:1)".
bool isIndented(const ErrorLogLines::Line& line)
{
    return !line.text.trimmed().isEmpty() && (line.text.front() == ' ' || line.text.front() == '\t');
}

} // namespace

QList<ErrorLogLines::Line> ErrorLogLines::Of(const QByteArray& log, Start start)
{
    QList<Line> lines;
    qsizetype from = 0;
    while (from < log.size()) {
        const qsizetype end = log.indexOf('\n', from);
        const bool whole = end >= 0;
        const QByteArrayView text = QByteArrayView(log).sliced(from, (whole ? end : log.size()) - from);
        const bool first = lines.isEmpty();
        const bool fromItsStart = !first || start != Start::CutInLine;
        lines.append({text, fromItsStart && text.startsWith(kKeeper), whole, first && start != Start::Whole});
        from = whole ? end + 1 : log.size();
    }
    return lines;
}

ErrorLogLines::Reason ErrorLogLines::DaemonReasonBefore(const QList<Line>& lines, qsizetype before)
{
    // The daemon's lines since the keeper's note before: its latest run, as far as it was read.
    const qsizetype end = qMin(before, lines.size());
    qsizetype first = end;
    while (first > 0 && !lines[first - 1].keepers)
        --first;
    // Read back: the latest line that is no part of a trace, unless a trace's heading stands above
    // it, whose frames it then was.
    QByteArrayView reason;
    bool trace = false;
    for (qsizetype i = end - 1; i >= first; --i) {
        const Line& line = lines[i];
        const QByteArrayView text = line.text.trimmed();
        if (!line.whole || text.isEmpty())
            continue;
        // A frame's function stands above its indented place and below the frame before it (or
        // its thread's heading). The first line read of a cut log may be one, or the end of any
        // line of the trace below it; below that, a line with one place under it is a function
        // (an exception's heading has its frames under it).
        const bool function = i + 1 < end && isIndented(lines[i + 1]);
        bool frame = isIndented(line);
        if (!frame && line.afterCut) {
            frame = function || (trace && reason.isEmpty());
        } else if (!frame && function && i > first) {
            const Line& above = lines[i - 1];
            const bool onePlace = !(i + 2 < end && isIndented(lines[i + 2]));
            frame = isIndented(above) || isTraceHeading(above.text.trimmed()) || (above.afterCut && onePlace);
        }
        if (frame || isTraceHeading(text)) {
            trace = true;
            if (!frame)
                reason = {};
        } else if (reason.isEmpty()) {
            reason = text;
        }
    }
    // A trace that reaches back past what was read, its heading and the line above it unread.
    const bool cut = first < end && lines[first].afterCut;
    return {reason.toByteArray(), reason.isEmpty() && trace && cut};
}

} // namespace tavrin
