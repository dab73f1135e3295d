#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// Runs a piece of a test in a child process that sees the processes as a user does on a system
// whose /proc is mounted hidepid=2: a mount namespace of its own with a fresh /proc so mounted,
// running as the given account (no other groups). Another user's processes are then invisible to
// it. Without hidepid, the child sees the processes as that account does on any system. What the
// piece returns is the child's answer. With ownPids, the piece runs in a pid namespace of its own
// (as a start in a container or sandbox does), with a /proc of that namespace: the kernel's list of
// locks leaves out the locks of processes outside it. With systemProc as well, it keeps the
// system's /proc (as a start that mounted none of its own): the numbers there are another pid
// namespace's. Needs root; Refusal says why it cannot run.
class HidepidChild {
public:
    explicit HidepidChild(uid_t user, bool hidepid = true, bool ownPids = false, bool systemProc = false);
    QByteArray Run(const std::function<QByteArray()>& what);
    // Why no child can run so here ("" when one can); also set once Run found it.
    QString Refusal() const { return mRefusal; }

private:
    uid_t mUser;
    bool mHidepid = true;
    bool mOwnPids = false;
    bool mSystemProc = false;
    QString mRefusal;
};
