/*
 * Answers questions about processes from their files in /proc, read anew on each call, with no
 * state kept between calls. Count and ChildrenOf walk the folders there whose names are numbers,
 * and a process that ends between the listing and the open is passed over. IsAlive rests on State,
 * while Describe takes state and parent from ProcessFamily and adds the command line.
 */
#include "support/TestProcesses.h"

#include "platform/ProcessFamily.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <csignal>

int TestProcesses::Count(const QString& program, const QString& text)
{
    int count = 0;
    const QByteArray programName = program.toLocal8Bit();
    const QByteArray needle = text.toLocal8Bit();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!stat.open(QIODevice::ReadOnly) || !cmdline.open(QIODevice::ReadOnly))
            continue;
        const QByteArray state = stat.readAll();
        // The name in brackets can itself hold spaces and brackets, so the last ')' is sought: in
        // "42 (a) b) S 1" the state S stands two places after it.
        const qsizetype close = state.lastIndexOf(')');
        if (close < 0 || close + 2 >= state.size() || state[close + 2] == 'Z')
            continue;
        // Each argument ends in a zero byte, so the split usually leaves an empty one last. An
        // empty command line gives a single empty argument, which matches no program name but an
        // empty one.
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.value(0).endsWith(programName))
            continue;
        for (const QByteArray& argument : arguments) {
            if (argument.contains(needle)) {
                ++count;
                // One hit is enough: a process with the text in two arguments counts once.
                break;
            }
        }
    }
    return count;
}

QString TestProcesses::Describe(qint64 pid)
{
    const tavrin::platform::ProcessFamily::Stat stat = tavrin::platform::ProcessFamily::StatOf(pid);
    if (!stat.read)
        return QStringLiteral("process %1: gone").arg(pid);
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    const QByteArray command = cmdline.open(QIODevice::ReadOnly) ? cmdline.readAll().replace('\0', ' ').trimmed() : QByteArray();
    return QStringLiteral("process %1: state %2, parent %3, running %4")
        .arg(pid)
        .arg(QLatin1Char(stat.state))
        .arg(stat.parent)
        .arg(QString::fromLocal8Bit(command));
}

QList<qint64> TestProcesses::ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 child = entry.toLongLong(&numeric);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!numeric || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state parent ..."
        const QByteArray text = stat.readAll();
        // Counted from behind the name, field 0 is the state and field 1 the parent, whatever the
        // name holds.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(0) != "Z" && fields.at(1).toLongLong() == pid)
            children.append(child);
    }
    return children;
}

bool TestProcesses::IsAlive(qint64 pid)
{
    // Read once, so both tests below judge the same moment.
    const char state = State(pid);
    return state != 0 && state != 'Z';
}

char TestProcesses::State(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close > 0 && close + 2 < text.size() ? text[close + 2] : 0;
}

bool TestProcesses::Signal(qint64 pid, int signal)
{
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
