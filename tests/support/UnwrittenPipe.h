#pragma once

#include <QString>

#include <functional>

// A named pipe that nobody writes to, made at a name in place of what was there. A reader that
// opens it as a file waits for a writer for ever. EndsWithoutWaiting runs a read and, should the
// read not have ended after a while, lets every reader of the pipe go (it opens the pipe to write
// and closes it again: a waiting open then ends, and the read sees the end of the pipe), so that a
// read that waits fails its test instead of hanging the suite. Opening the pipe to write succeeds
// only while someone holds it open to read: a read that merely looked at it, or a slow machine,
// is never taken for one that waits.
class UnwrittenPipe {
public:
    explicit UnwrittenPipe(const QString& path);
    UnwrittenPipe(const UnwrittenPipe&) = delete;
    UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

    bool IsMade() const { return mMade; }
    QString Path() const { return mPath; }

    // Runs read on this thread (it may start a program that reads the pipe and wait for it to
    // end); true when nobody had to be let go.
    bool EndsWithoutWaiting(const std::function<void()>& read, int patienceMs = 10000) const;

private:
    QString mPath;
    bool mMade = false;
};
