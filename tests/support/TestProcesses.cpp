#include "support/TestProcesses.h"

#include <QDir>
#include <QFile>
#include <QList>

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
        const qsizetype close = state.lastIndexOf(')');
        if (close < 0 || close + 2 >= state.size() || state[close + 2] == 'Z')
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        if (!arguments.value(0).endsWith(programName))
            continue;
        for (const QByteArray& argument : arguments) {
            if (argument.contains(needle)) {
                ++count;
                break;
            }
        }
    }
    return count;
}
