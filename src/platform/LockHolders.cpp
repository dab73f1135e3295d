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
    // Read in place, without cutting the list into lines: it is asked on every look at a lock.
    const QByteArray text = list.readAll();
    QList<qint64> holders;
    for (qsizetype at = text.indexOf(wanted); at >= 0; at = text.indexOf(wanted, at + wanted.size())) {
        const qsizetype after = at + wanted.size();
        if (at == 0 || text.at(at - 1) != ' ' || (after < text.size() && text.at(after) != ' '))
            continue; // another file whose number ends or starts alike
        const qsizetype lineStart = text.lastIndexOf('\n', at) + 1;
        const QByteArrayView line(text.constData() + lineStart, at - lineStart);
        if (line.contains("->"))
            continue;
        // The holder's number stands just before the file.
        qsizetype end = at - 1;
        while (end > lineStart && text.at(end - 1) == ' ')
            --end;
        qsizetype start = end;
        while (start > lineStart && text.at(start - 1) >= '0' && text.at(start - 1) <= '9')
            --start;
        holders.append(qMax<qint64>(QByteArrayView(text.constData() + start, end - start).toLongLong(), 0));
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
