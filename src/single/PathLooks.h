#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace tavrin::platform {

// What other instances' paths reach now, as a start finds it without their answer: each path
// looked at by a process of its own, all at once, within one bound. A path on a mount whose
// server hangs holds up nobody: its process is let go at the bound, and the path reaches nothing
// known.
class PathLooks {
public:
    // The identity (RuntimeFolder::Hold) each path reaches now, in their order; empty for one that
    // reaches nothing, or was not looked at within boundMs.
    static QList<QByteArray> Reached(const QStringList& paths, int boundMs);
};

} // namespace tavrin::platform
