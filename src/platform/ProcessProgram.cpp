#include "platform/ProcessProgram.h"

#include "platform/OutsideText.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <array>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// The kernel's short name is at most 15 bytes and a line end.
constexpr qsizetype kShortNameBytes = 64;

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

bool ProcessProgram::RunsOwnProgram(qint64 pid)
{
    if (pid <= 0)
        return false;
    // The executable as the kernel holds it, replaced at its path since or not.
    struct stat own {};
    struct stat file {};
    return ::stat("/proc/self/exe", &own) == 0 && ::stat(("/proc/" + QByteArray::number(pid) + "/exe").constData(), &file) == 0
           && file.st_dev == own.st_dev && file.st_ino == own.st_ino;
}

bool ProcessProgram::Runs(qint64 pid, const QString& path)
{
    const QByteArray proc = "/proc/" + QByteArray::number(pid);
    char link[4096];
    const ssize_t size = pid > 0 ? ::readlink((proc + "/exe").constData(), link, sizeof link) : -1;
    if (size <= 0 || size >= ssize_t(sizeof link))
        return false;
    QByteArray exe(link, size);
    if (exe.endsWith(" (deleted)"))
        exe.chop(10);
    const QByteArray own = QFile::encodeName(QDir::cleanPath(path));
    struct stat file {};
    if (exe == own)
        return true;
    QFile maps(QString::fromLatin1(proc + "/maps"));
    if (::stat(own.constData(), &file) != 0 || !maps.open(QIODevice::ReadOnly))
        return false;
    // "55d0-55d2 r--p 00000000 fe:01 1234 /usr/bin/program": its device and inode, as stat gives them.
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const QList<QByteArray> device = fields.value(3).split(':');
        if (device.size() == 2 && line.endsWith(' ' + exe) && fields.value(4).toULongLong() == file.st_ino
            && ::makedev(device.at(0).toUInt(nullptr, 16), device.at(1).toUInt(nullptr, 16)) == file.st_dev)
            return true;
    }
    return false;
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
