#include "provisioning/ErrorLogLines.h"

namespace tavrin {

namespace {

// The heading of one thread's frames in a runtime's crash dump: "goroutine 1 [running]:".
bool isTraceHeading(QByteArrayView text)
{
    return text.startsWith("goroutine ") && text.endsWith("]:");
}

} // namespace

QList<ErrorLogLines::Line> ErrorLogLines::Of(const QByteArray& log)
{
    QList<Line> lines;
    qsizetype from = 0;
    while (from < log.size()) {
        const qsizetype end = log.indexOf('\n', from);
        const bool whole = end >= 0;
        const QByteArrayView text = QByteArrayView(log).sliced(from, (whole ? end : log.size()) - from);
        from = whole ? end + 1 : log.size();
        // A note of the keeper's own starts its line, whatever names it quotes.
        const qsizetype note = text.startsWith(kKeeper) ? 0 : text.lastIndexOf(kKeeper);
        if (note > 0) {
            // The daemon's unfinished line, and the keeper's note glued to it.
            lines.append({text.first(note), false, false});
            lines.append({text.sliced(note), true, whole});
        } else {
            lines.append({text, note == 0, whole});
        }
    }
    return lines;
}

QByteArray ErrorLogLines::DaemonReasonBefore(const QList<Line>& lines, qsizetype before)
{
    // Read back to the keeper's note before: the latest line that is no frame of a trace, unless
    // a trace's heading stands above it, whose frames it then was.
    QByteArrayView reason;
    for (qsizetype i = qMin(before, lines.size()) - 1; i >= 0 && !lines[i].keepers; --i) {
        const Line& line = lines[i];
        const QByteArrayView text = line.text.trimmed();
        if (!line.whole || text.isEmpty() || line.text.front() == ' ' || line.text.front() == '\t')
            continue;
        if (isTraceHeading(text))
            reason = {};
        else if (reason.isEmpty())
            reason = text;
    }
    return reason.toByteArray();
}

} // namespace tavrin
