#pragma once

#include <QString>

namespace tavrin::keeper {

// The keeper's notes: one line each on its standard error, which is the program's error log
// when one is given. A note starts a line of its own, whatever the program left unfinished, so
// that only a line that begins with the keeper's mark is its note, and the program's words that
// quote the mark are never taken for one. The log may lie on a file system that stops answering:
// each note is written aside (AsideProcess), and those that come while one waits are written
// once it has, in one piece.
class KeeperNote {
public:
    // Its words go as plain text on one line: what they quote of others already written out,
    // set apart by nothing (whoever shows the line sets it apart, once).
    static void Write(const QString& text);
};

} // namespace tavrin::keeper
