#include "ProcessorTime.h"

#include <QFile>
#include <QList>

#include <unistd.h>

qint64 ProcessorTime::TicksOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = file.readAll();
    // The fields after the program's name, which may hold anything, spaces included: the state
    // first, then utime and stime 11 and 12 fields on.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields.at(11).toLongLong() + fields.at(12).toLongLong();
}

qint64 ProcessorTime::TicksPerSecond()
{
    return qint64(::sysconf(_SC_CLK_TCK));
}
