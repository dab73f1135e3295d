#include "platform/ProcessProgram.h"

#include "platform/OutsideText.h"

#include <QByteArray>
#include <QFile>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// The kernel's short name is at most 15 bytes and a line end.
constexpr qsizetype kShortNameBytes = 64;

constexpr QLatin1StringView kDeleted(" (deleted)");

// The executable of the process whose /proc folder is open at proc: the file, and its path as
// the kernel shows it ("" when it cannot be read).
bool executableAt(int proc, struct stat* file, QString* path)
{
    std::array<char, 4096> target{};
    const ssize_t n = ::readlinkat(proc, "exe", target.data(), target.size());
    if (n <= 0 || n >= ssize_t(target.size()))
        return false;
    *path = QFile::decodeName(QByteArray(target.data(), qsizetype(n)));
    return ::fstatat(proc, "exe", file, 0) == 0;
}

} // namespace

ProcessProgram::Program ProcessProgram::Of(qint64 pid)
{
    Program program;
    if (pid <= 0)
        return program;
    const QByteArray folder = "/proc/" + QByteArray::number(pid);
    // Both read through the process's one folder: a number taken by another process meanwhile
    // gives no mix of two processes' facts.
    const int proc = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0)
        return program;
    std::array<char, 4096> target{};
    const ssize_t n = ::readlinkat(proc, "exe", target.data(), target.size());
    if (n > 0 && n < ssize_t(target.size()))
        program.path = QFile::decodeName(QByteArray(target.data(), qsizetype(n)));
    const int comm = ::openat(proc, "comm", O_RDONLY | O_CLOEXEC);
    if (comm >= 0) {
        char name[kShortNameBytes];
        const ssize_t got = ::read(comm, name, sizeof name);
        ::close(comm);
        // Only the line end the kernel adds goes: what the name holds itself is shown as it is.
        QByteArray bytes(name, got > 0 ? qsizetype(got) : 0);
        if (bytes.endsWith('\n'))
            bytes.chop(1);
        program.name = QFile::decodeName(bytes);
    }
    ::close(proc);
    return program;
}

QString ProcessProgram::WithoutDeleted(const QString& path)
{
    return path.endsWith(kDeleted) ? path.chopped(kDeleted.size()) : path;
}

QString ProcessProgram::OwnPath()
{
    return WithoutDeleted(Of(::getpid()).path);
}

bool ProcessProgram::RunsOwnProgram(qint64 pid)
{
    if (pid <= 0)
        return false;
    const int own = ::open("/proc/self", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int proc = ::open(("/proc/" + QByteArray::number(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat ownFile {};
    struct stat file {};
    QString ownPath;
    QString path;
    const bool read = own >= 0 && proc >= 0 && executableAt(own, &ownFile, &ownPath) && executableAt(proc, &file, &path);
    if (own >= 0)
        ::close(own);
    if (proc >= 0)
        ::close(proc);
    if (!read)
        return false;
    if (file.st_dev == ownFile.st_dev && file.st_ino == ownFile.st_ino)
        return true;
    // Another file: ours only when one of the two was replaced at the other's path (an update).
    return (path.endsWith(kDeleted) || ownPath.endsWith(kDeleted)) && WithoutDeleted(path) == WithoutDeleted(ownPath);
}

QString ProcessProgram::Shown(qint64 pid)
{
    return Shown(Of(pid));
}

QString ProcessProgram::Shown(const Program& program)
{
    if (!program.path.isEmpty())
        return OutsideText::Path(program.path);
    return program.name.isEmpty() ? QString() : OutsideText::Line(program.name);
}

} // namespace tavrin::platform
