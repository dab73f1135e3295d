#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace tavrin {

// The daemon's error log as lines: what the daemon wrote, and the notes of its keeper between.
// The keeper writes each note as a line of its own, but a daemon that ended in the middle of a
// line (no line end after its last words) has the keeper's next note glued to that line: the
// note is read as the keeper's, and the daemon's words before it as a line it did not finish.
class ErrorLogLines {
public:
    struct Line {
        QByteArrayView text; // without its line end; a view into the log given
        bool keepers = false;
        // Ended by a line end that its writer wrote.
        bool whole = false;
    };

    static constexpr QByteArrayView kKeeper = "tavrin-keeper: ";

    // The lines of the log, which must outlive them; an empty log has none.
    static QList<Line> Of(const QByteArray& log);

    // The daemon's own last word among the lines before the one at index before, back to the
    // keeper's note before them: its last whole line, trimmed, that is not part of a crash
    // trace (a frame indented below its function, or a runtime's dump of its threads that starts
    // with a "goroutine N [...]:" heading); "" when it wrote none.
    static QByteArray DaemonReasonBefore(const QList<Line>& lines, qsizetype before);
};

} // namespace tavrin
