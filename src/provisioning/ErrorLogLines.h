#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace tavrin {

// The daemon's error log as lines: what the daemon wrote, and the notes of its keeper between.
// The keeper starts each note on a line of its own (ending first a line the daemon left
// unfinished), so only a line that begins with the keeper's mark is its note: a daemon line that
// quotes the mark elsewhere (a folder label, a path) is the daemon's.
class ErrorLogLines {
public:
    struct Line {
        QByteArrayView text; // without its line end; a view into the log given
        bool keepers = false;
        // Ended by a line end: only the end of what was read may be a line still being written.
        bool whole = false;
        // The first line of a log read from its middle: what stood before it, perhaps its own
        // start too, was not read.
        bool afterCut = false;
    };

    static constexpr QByteArrayView kKeeper = "tavrin-keeper: ";

    // Where the log given begins: at the start of the whole log, or as the end of a longer one
    // whose cut fell at a line's start or in a line's middle. A line read from its middle is no
    // note, whatever it holds there: the keeper's mark quoted by the daemon looks like one.
    enum class Start { Whole, CutAtLine, CutInLine };

    // The lines of the log, which must outlive them; an empty log has none.
    static QList<Line> Of(const QByteArray& log, Start start = Start::Whole);

    // The daemon's own last word among the lines before the one at index before, back to the
    // keeper's note before them: its last whole line, trimmed, that is not part of a crash trace
    // (a frame indented below its function, the function's own line between such frames, or a
    // runtime's dump of its threads that starts with a "goroutine N [...]:" heading); "" when it
    // wrote none. A trace whose start was not read (a dump longer than the log's tail read) has
    // no word of the daemon's in what was read: crashTrace says it ended with one.
    struct Reason {
        QByteArray line;
        bool crashTrace = false;
    };
    static Reason DaemonReasonBefore(const QList<Line>& lines, qsizetype before);
};

} // namespace tavrin
