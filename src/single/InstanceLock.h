#pragma once

#include <QString>

#include <functional>
#include <optional>

struct stat;

namespace tavrin::platform {

// The lock file that lets one process at a time run: one application per profile, one keeper per
// launch agent, in the user's private folder, which no other user can enter. It is taken
// close-on-exec by the process that runs, and handed to no program it starts. A process of this
// user or of the superuser that keeps the file locked (flock) holds it, whatever the file says, as
// its own descriptors prove it (LockHolders); a process of another user holds nothing of ours, and
// neither does a process of ours that holds nothing (a taker that has ended, whose number another
// may have since, leaving the lock to one it started; one nobody may look into). So a lock only
// such processes keep locked is replaced by a fresh one, and the note says so; one held by nobody
// seen from here (another pid namespace, a process nobody may look into, the superuser's when we
// are not the superuser) is held by a holder that cannot be seen from here. The file only says who
// took it (process number, program, host, one line per item, as Qt's lock files do). A lock nobody
// keeps locked is taken over in place, or replaced when it has other names; one of ours whose mode
// was taken away gets it back and is tried alike; one that still cannot be opened is judged by the
// descriptors of our processes: the superuser's file counts as held by the superuser, ours as held
// by one that cannot be seen, another user's as nobody's. A file is removed only as the file
// judged: renamed aside first, and put back when it is another.
class InstanceLock {
public:
    enum class Outcome {
        Taken,   // this process holds it
        Held,    // a live holder keeps it
        Failed,  // no lock can be made here at all (see Error)
    };

    // line, when given, is written into the record after who took it (one line, no line break).
    explicit InstanceLock(const QString& path, const QByteArray& line = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Taken only with its record written whole (a record that cannot be written, a full disk,
    // leaves nothing and fails).
    Outcome Take();
    bool IsTaken() const { return mFd >= 0; }
    // Takes the lock again at its name when the name no longer leads to the file held (removed,
    // with its folder, or replaced by a link or another file): the file held is let go, its name
    // untouched, once the new one is held. While the name leads to the file held, its record is
    // written again when it is not what it should be (cut, or its line changed); Failed while it
    // cannot be.
    Outcome Renew();
    // The descriptor by which this process holds it; -1 when it does not.
    int Descriptor() const { return mFd; }
    QString Path() const { return mPath; }

    // After Held: who holds it, in words ("process 12 of tavrin on host", "process 12 of the
    // superuser, running su"; a program named as the kernel knows it, through the writer of outside
    // text); after Taken: what was left there before, when anything was ("" otherwise).
    QString Holder() const { return mHolder; }
    // After Held: whether the holder is a process of the superuser (a start through sudo that kept
    // the user's home), which holds the lock like one of ours but answers no start of ours.
    bool HolderIsSuperuser() const { return mHolderIsSuperuser; }
    // After Failed: why, in words, and the system's error number when one was the cause (0 else).
    QString Error() const { return mError; }
    int ErrorNumber() const { return mErrno; }
    // The line written into the record after who took it: written now when the lock is held (see
    // Renew), else when it is taken.
    void SetLine(const QByteArray& line);
    // What Take did on its way, for the start's notes (a leftover taken over).
    QString Note() const { return mNote; }

    // Who keeps the lock at path, by the rule Take goes by, without touching the file: a process of
    // ours that is proved to hold it, the superuser's, or one that cannot be seen from here (pid
    // -1); never a process of another user, nor one of ours that holds nothing. Nothing when a
    // start would take it.
    struct Holding {
        qint64 pid = -1;      // -1 when not visible from here, or not known
        bool proved = false;  // a process of ours, proved by its own descriptors
        QString words;        // "process 12 of user id 1000, running /usr/bin/python3.11"
        bool superuser = false;  // a process of the superuser, seen
    };
    static std::optional<Holding> HoldingOf(const QString& path);

    // What a lock's name is followed by where it is set aside on its way out (then "MARK-N", the
    // mark of the start that set it aside).
    static constexpr char kAside[] = ".gone-";

    // Tests only: runs once, between finding the file and acting on what was found of it (between
    // opening it and checking that its name still leads to it; between finding a file that cannot
    // be opened free and removing it), so a test can replace the lock at that moment.
    static void SetBeforeCheckForTests(std::function<void()> hook);

private:
    enum class Step { Taken, Held, Again, Failed };
    Step TryOnce();
    // A folder, a link or anything but a plain file at the name: nothing of ours, taken away.
    Step ClearNonFile();
    // The name cannot be opened (mode 000, or the superuser's): judged without trying it.
    Step JudgeUnopened();
    // Who keeps the file locked, by the rule above. When nobody of ours or the superuser's does:
    // ended, the takers of ours that hold nothing (ended, or closed to lookers), in words ("" for
    // none); unseen, whether it is held by one that cannot be seen from here (ended then "").
    static std::optional<Holding> Judge(const QByteArray& name, const struct stat& file, QString* ended = nullptr, bool* unseen = nullptr);

    QByteArray Record() const;
    // Writes the record whole through fd unless it is already; 0, or the system's error number.
    int WriteRecord(int fd) const;

    QString mPath;
    QByteArray mLine;
    int mErrno = 0;
    int mFd = -1;
    QString mHolder;
    bool mHolderIsSuperuser = false;
    // The last try found the lock held by nobody that can be seen from here.
    bool mUnseen = false;
    QString mError;
    QString mNote;
};

} // namespace tavrin::platform
