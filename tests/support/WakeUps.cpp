/*
 * Sums the voluntary context switches of a process's threads from /proc, and checks such a sum
 * against a bound.
 */
#include "WakeUps.h"

#include <QDir>
#include <QFile>

qint64 WakeUps::Of(qint64 pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    const QStringList threads = QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    if (threads.isEmpty())
        return -1;
    qint64 sum = 0;
    for (const QString& thread : threads) {
        QFile status(tasks + QLatin1Char('/') + thread + QStringLiteral("/status"));
        // (A thread that ended meanwhile is gone with its count.)
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                sum += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return sum;
}

bool WakeUps::WithinPace(qint64 wakeUps, qint64 windowMs, int paceMs, int perPace)
{
    // With a window of 1000 ms, a pace of 200 ms and 2 per pace, up to 2 * (5 + 1) = 12 pass. The
    // -1 of a failed count never does.
    return wakeUps >= 0 && wakeUps <= qint64(perPace) * (windowMs / paceMs + 1);
}
