#pragma once

#include <QProcess>
#include <QString>

#include <sys/types.h>

// A rival that keeps a file locked (flock) until it is destroyed: a process of another user (any
// account given), or one of this user (whose descriptors nobody may look at, when asked).
// Other users need the tests to run as root; without root, Refusal says so.
class LockingProcess {
public:
    enum class Kind {
        OtherUserLocks,        // the other user keeps it open for reading and locks it
        Locks,                 // this user locks it
        ChildLocks,            // this user locks it, starts a child that keeps the descriptor, and ends
        HiddenLocks,           // this user locks it, then closes its descriptors to lookers
        OtherUserHiddenLocks,  // the other user locks it, then closes its descriptors to lookers
        OtherUserChildLocks,   // the other user locks it, starts a child that keeps the descriptor, and ends
    };
    // The other user is 65534 unless given.
    LockingProcess(const QString& path, Kind kind, uid_t otherUser = 65534);
    ~LockingProcess();
    LockingProcess(const LockingProcess&) = delete;
    LockingProcess& operator=(const LockingProcess&) = delete;

    // Why it cannot run here (for a test to skip), "" when it can.
    QString Refusal() const { return mRefusal; }
    // Waits until it holds the file; false with why when it does not.
    bool Ready(QString* why);
    // Its process number, also once it has ended.
    qint64 Pid() const { return mPid; }
    // The descriptor by which it holds the file.
    int Descriptor() const { return mDescriptor; }
    // OtherUserChildLocks: the child that holds the file once the process that took it ended.
    qint64 ChildPid() const { return mChild; }
    bool IsRunning() const { return mProcess.state() == QProcess::Running; }
    // ChildLocks, OtherUserChildLocks: whether the child's descriptor still names the process that
    // took the lock, once that has ended (in a pid namespace of its own, a taker that has ended
    // cannot be told from one outside it: a row that needs it named skips there).
    bool TakerNamed() const;

    // Waits for a helper that takes a lock to start, then for the one line it says once it holds
    // the file (or gives up); false with why when it did not start.
    static bool FirstLine(QProcess& process, QByteArray* said, QString* why);

private:
    QProcess mProcess;
    QString mPath;
    QString mRefusal;
    int mDescriptor = -1;
    qint64 mChild = 0;
    qint64 mPid = 0;
};
