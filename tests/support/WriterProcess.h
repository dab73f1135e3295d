#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

#include <sys/types.h>

// A writer in a process of its own, forked from the test: it does its work (begins a write, sets
// a lock aside), says it has, and then stays at it until it is killed, as a writer killed midway
// is. Killed and reaped at the end of its life, if not before.
class WriterProcess {
public:
    explicit WriterProcess(const std::function<void()>& work);
    ~WriterProcess();
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    // Whether it runs and has done its work.
    bool Ready() const { return mReady; }
    qint64 Pid() const { return mPid; }
    // Its mark, as it was while it ran.
    QByteArray Mark() const { return mMark; }
    // Killed; then reaped, unless it is to stay an ended process its parent has not waited for.
    void Kill(bool reap = true);

    // Work for one: a whole-file write of name in folder begun, its new file made beside the name
    // as every write makes it and a megabyte written to it.
    static void BeginWrite(const QString& folder, const QByteArray& name);

private:
    pid_t mPid = -1;
    bool mReady = false;
    bool mReaped = false;
    QByteArray mMark;
};
