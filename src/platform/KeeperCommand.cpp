/*
 * Reads a process's command line and starting environment from /proc and compares them with an
 * agent's property list. Of splits the command line into fields, or gives nothing when its shape
 * is wrong; Otherwise checks those fields first, then reads the environment through the stored
 * pid, and returns the first difference it meets.
 */
#include "platform/KeeperCommand.h"

#include "platform/AgentPidFile.h"
#include "platform/OutsideText.h"

#include <QFile>

namespace tavrin::platform {

std::optional<KeeperCommand> KeeperCommand::Of(qint64 pid)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (pid <= 0 || !cmdline.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The shortest line accepted gives eight pieces: five fields, "--", a program and the empty
    // tail. That makes index 6 below a real argument.
    QList<QByteArray> arguments = cmdline.readAll().split('\0');
    // Each argument ended by a '\0': the last piece is empty.
    if (arguments.size() < 8 || arguments.at(5) != "--")
        return std::nullopt;
    arguments.removeLast();
    KeeperCommand command;
    command.mPid = pid;
    for (qsizetype i = 6; i < arguments.size(); ++i)
        command.mProgram.append(QString::fromLocal8Bit(arguments.at(i)));
    command.mStandardOut = QString::fromLocal8Bit(arguments.at(2));
    command.mStandardError = QString::fromLocal8Bit(arguments.at(3));
    command.mWorkingDirectory = QString::fromLocal8Bit(arguments.at(4));
    return command;
}

QMap<QString, QString> KeeperCommand::AgentVariables(const AgentPropertyList::Agent& spec)
{
    // Sorted by name, so the joined names compared in Otherwise do not depend on the order in the
    // list.
    QMap<QString, QString> variables;
    for (const auto& [name, value] : spec.environment)
        variables.insert(name, value);
    return variables;
}

QString KeeperCommand::Otherwise(const AgentPropertyList::Agent& spec) const
{
    // The command line is whatever the list it was started from said: written out, and cut.
    if (mProgram != spec.programArguments)
        return QStringLiteral("runs ") + OutsideText::Line(mProgram.join(QLatin1Char(' ')));
    if (mStandardOut != spec.standardOutPath || mStandardError != spec.standardErrorPath)
        return QStringLiteral("runs it with other outputs");
    if (mWorkingDirectory != spec.workingDirectory)
        return QStringLiteral("runs it in another working folder");
    // The environment it started with: the agent's variables are the ones it was told of, each
    // with the list's value.
    QFile started(QStringLiteral("/proc/%1/environ").arg(mPid));
    if (!started.open(QIODevice::ReadOnly))
        return {};
    // The '\0' put in front lets the first entry be found like the others, and a search for
    // "PATH=" cannot match inside "MYPATH=".
    const QByteArray block = '\0' + started.readAll();
    auto valueOf = [&block](const QString& name) -> std::optional<QString> {
        const QByteArray wanted = '\0' + name.toLocal8Bit() + '=';
        const qsizetype at = block.indexOf(wanted);
        if (at < 0)
            return std::nullopt;
        const qsizetype from = at + wanted.size();
        const qsizetype end = block.indexOf('\0', from);
        return QString::fromLocal8Bit(block.mid(from, end < 0 ? -1 : end - from));
    };
    const QMap<QString, QString> variables = AgentVariables(spec);
    const QStringList names = variables.keys();
    // A missing variable gives nullopt, which differs even from an empty list of names.
    if (valueOf(QLatin1String(AgentPidFile::kAgentVariables)) != names.join(QLatin1Char('\n')))
        return QStringLiteral("runs it with other environment variables");
    for (const QString& name : names) {
        if (valueOf(name) != variables.value(name))
            return QStringLiteral("runs it with another %1").arg(name);
    }
    return {};
}

} // namespace tavrin::platform
