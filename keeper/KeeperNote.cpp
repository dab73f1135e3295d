#include "KeeperNote.h"

#include "AsideProcess.h"

#include "platform/OutsideText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace tavrin::keeper {

namespace {

// A note in a log that answers takes far less; one not written by then is left to be written
// aside once the log answers.
constexpr int kWriteBoundMs = 2000;
// What waits meanwhile is kept up to this much; more is not written.
constexpr qsizetype kMostWaiting = 64 * 1024;

// Whether standard error, when it is a file, ends with a line end (or is empty). A terminal or a
// pipe is read by nobody who splits it into notes: its lines are left as they come.
bool endsWithLineEnd()
{
    struct stat info {};
    if (::fstat(STDERR_FILENO, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size == 0)
        return true;
    // Opened for appending only: the same file is read through a descriptor of its own.
    const int fd = ::open("/proc/self/fd/2", O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return true;
    struct stat opened {};
    char last = '\n';
    if (::fstat(fd, &opened) == 0 && opened.st_dev == info.st_dev && opened.st_ino == info.st_ino && opened.st_size > 0
        && ::pread(fd, &last, 1, opened.st_size - 1) != 1)
        last = '\n';
    ::close(fd);
    return last == '\n';
}

// Appends the lines to standard error in one write: nothing the program writes meanwhile lands
// inside a note.
void append(const QByteArray& lines)
{
    const QByteArray text = (endsWithLineEnd() ? QByteArray() : QByteArray("\n")) + lines;
    qsizetype done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, text.constData() + done, size_t(text.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += wrote;
    }
}

// The log may lie on a file system that stops answering (the daemon's home on a FUSE mount whose
// server hangs): every look at it and every write to it is made aside, and what comes while one
// waits is written once it has.
class Notes {
public:
    Notes()
    {
        mWriter.OnLateAnswer([this] { Send(); });
    }

    void Add(const QByteArray& line)
    {
        if (mWaiting.size() + line.size() <= kMostWaiting)
            mWaiting += line;
        Send();
    }

private:
    void Send()
    {
        if (mWaiting.isEmpty() || mWriter.Waiting())
            return;
        const QByteArray lines = std::exchange(mWaiting, QByteArray());
        // (Where no process can be started, the note is written here as it is.)
        if (mWriter.Run([&lines](int) { append(lines); }) == AsideProcess::Outcome::Failed)
            append(lines);
    }

    AsideProcess mWriter{kWriteBoundMs};
    QByteArray mWaiting;
};

} // namespace

void KeeperNote::Write(const QString& text)
{
    static Notes notes;
    const QString words = OutsideText::OnItsOwn(OutsideText::Unisolated(text));
    notes.Add("tavrin-keeper: " + words.toUtf8() + '\n');
}

} // namespace tavrin::keeper
