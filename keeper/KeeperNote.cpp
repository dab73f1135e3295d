#include "KeeperNote.h"

#include "platform/OutsideText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::keeper {

namespace {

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

} // namespace

void KeeperNote::Write(const QString& text)
{
    const QString words = OutsideText::OnItsOwn(OutsideText::Unisolated(text));
    // One write, appended whole: nothing the program writes meanwhile lands inside the note.
    const QByteArray line = (endsWithLineEnd() ? QByteArray() : QByteArray("\n")) + "tavrin-keeper: " + words.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < line.size()) {
        const ssize_t wrote = ::write(STDERR_FILENO, line.constData() + done, size_t(line.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += wrote;
    }
}

} // namespace tavrin::keeper
