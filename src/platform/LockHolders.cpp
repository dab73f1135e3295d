#include "platform/LockHolders.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace tavrin::platform {

std::optional<QList<qint64>> LockHolders::Of(dev_t device, ino_t inode)
{
    QFile list(QStringLiteral("/proc/locks"));
    if (!list.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:10954367 0 EOF": the holder, then the file as the
    // device's major and minor number (hexadecimal) and the inode. A waiter's line has "->".
    const QByteArray wanted = QByteArray::number(major(device), 16).rightJustified(2, '0') + ':'
                              + QByteArray::number(minor(device), 16).rightJustified(2, '0') + ':'
                              + QByteArray::number(quint64(inode));
    QList<qint64> holders;
    for (const QByteArray& line : list.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        const qsizetype at = fields.indexOf(wanted);
        if (at < 1 || fields.contains("->"))
            continue;
        holders.append(qMax<qint64>(fields.at(at - 1).toLongLong(), 0));
    }
    return holders;
}

std::optional<QList<qint64>> LockHolders::Of(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return Of(info.st_dev, info.st_ino);
}

} // namespace tavrin::platform
