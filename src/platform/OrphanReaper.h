#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavrin::platform {

// A process that is the first of its pid namespace (a start in a sandbox of its own) or a child
// subreaper inherits the processes whose parents ended before them: each ends as a zombie of
// ours until it is reaped. On SIGCHLD, those are reaped, and those alone: a child this process
// started itself is left to its starter, which holds a pidfd on it until it has its status
// (QProcess's children, a checked command's), or was started from another thread (the web
// engine's helpers, which that thread waits for). No timer: a zombie handed over brings SIGCHLD.
class OrphanReaper : public QObject {
public:
    // Made only where this process inherits orphans, and only while none is installed; nothing
    // otherwise.
    static OrphanReaper* InstallWhereInherited(QObject* parent);
    // The former handling of SIGCHLD comes back.
    ~OrphanReaper() override;

    // Whether this process inherits orphans: first of its pid namespace, or a child subreaper.
    static bool Inherits();
    // Reaps the ended children that are orphans handed to this process; how many it reaped.
    static int Reap();

private:
    explicit OrphanReaper(QObject* parent);
    QSocketNotifier* mNotifier = nullptr;
};

} // namespace tavrin::platform
