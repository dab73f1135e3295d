/*
 * Answers the tests' questions about keepers, their programs and their locks from /proc and the
 * agent's files. A process search goes through the numbered entries of /proc, hands each command
 * line to a matcher, and then drops matches whose parent matched too. Questions about the record
 * read it anew and compare it with the caller's numbers or with the keeper's open descriptor.
 * Nothing is kept between calls, so an answer holds only for the moment it was taken.
 */
#include "support/KeeperFacts.h"

#include "platform/AgentPidFile.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "support/OwnRuntime.h"
#include "support/WakeUps.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

using tavrin::platform::AgentPidFile;

QString KeeperFacts::Program()
{
    return QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
}

QString KeeperFacts::ReadText(const QString& path)
{
    return QString::fromUtf8(TestFiles::Read(path));
}

QList<QByteArray> KeeperFacts::CommandLine(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    // Each argument ends in a NUL, so the list has an empty element last: two arguments give three
    // elements.
    return file.open(QIODevice::ReadOnly) ? file.readAll().split('\0') : QList<QByteArray>();
}

bool KeeperFacts::IsAlive(qint64 pid)
{
    const QByteArray stat = TestFiles::Read(QStringLiteral("/proc/%1/stat").arg(pid));
    // The name in parentheses may itself hold ')' or spaces, so the last ')' is the one to count
    // from: in "42 (a) b) S 1" the state S stands two bytes after it.
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

namespace {

// The live processes whose command line the test matches, less those forked from one of them that
// have not run a program of their own yet (a keeper about to start its program, a script about to
// run a command): until then a fork's command line is its parent's, and it is no second one.
QList<qint64> processesWhere(const std::function<bool(qint64, const QList<QByteArray>&)>& matches)
{
    QList<qint64> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && matches(pid, KeeperFacts::CommandLine(pid)) && KeeperFacts::IsAlive(pid))
            found.append(pid);
    }
    QList<qint64> own;
    // If 100 and its fork 101 both match, 101 is dropped because its parent is in found. This
    // needs the full list first, as a fork may be listed before its parent.
    for (const qint64 pid : std::as_const(found))
        if (!found.contains(tavrin::platform::ProcessFamily::StatOf(pid).parent))
            own.append(pid);
    return own;
}

} // namespace

QList<qint64> KeeperFacts::KeepersOf(const QString& pidFile)
{
    const QByteArray record = QFile::encodeName(pidFile);
    return processesWhere([&record](qint64, const QList<QByteArray>& arguments) {
        return arguments.size() > 1 && arguments.at(0).endsWith("/tavrin-keeper") && arguments.at(1) == record;
    });
}

QList<qint64> KeeperFacts::ProgramsOf(const TestAgent& agent)
{
    const QByteArray program = QFile::encodeName(agent.program);
    // For "/dev/fd/3", mid(8) leaves "3", and that descriptor's link in /proc gives the script's
    // path.
    return processesWhere([&program](qint64 pid, const QList<QByteArray>& arguments) {
        // (A script started from its opened file is named to the shell by that descriptor.)
        const QByteArray script = arguments.value(1).startsWith("/dev/fd/")
                                      ? QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/%1/fd/%2").arg(pid).arg(QString::fromLatin1(arguments.value(1).mid(8)))))
                                      : arguments.value(1);
        return arguments.value(0) == program || script == program;
    });
}

bool KeeperFacts::RecordNames(const TestAgent& agent, qint64 keeper, qint64 program)
{
    const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);
    return record.pid == keeper && record.programPid == program && record.programPath == agent.program;
}

bool KeeperFacts::IdlesAtItsPace(qint64 wakeUps, qint64 windowMs)
{
    return WakeUps::WithinPace(wakeUps, windowMs, 200, 8);
}

int KeeperFacts::LinesWith(const QString& log, const QString& text)
{
    return int(ReadText(log).split(QLatin1Char('\n')).filter(text).size());
}

bool KeeperFacts::HandTo(uid_t user, const QString& home, const TestAgent& agent)
{
    return tavrin::platform::PrivateFiles::MakeFolder(agent.folder)
           && QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("%1:%1").arg(user), home, agent.runtime->path()}) == 0;
}

bool KeeperFacts::LockHeldBy(const TestAgent& agent, qint64 keeper)
{
    const AgentPidFile::Record record = AgentPidFile::Read(agent.pidFile);
    struct stat held {};
    struct stat named {};
    // stat follows the descriptor's link to the open file even when its name is gone; lstat does
    // not follow a link put at the lock's name, which S_ISREG then turns down. A lock file deleted
    // and made again differs in inode, as the held one is still in use.
    return record.pid == keeper && record.lockDescriptor >= 0
           && ::stat(QFile::encodeName(QStringLiteral("/proc/%1/fd/%2").arg(keeper).arg(record.lockDescriptor)).constData(), &held) == 0
           && ::lstat(QFile::encodeName(agent.lockFile).constData(), &named) == 0 && S_ISREG(named.st_mode)
           && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

QPair<int, QString> KeeperFacts::UnloadAgent(const QString& plist)
{
    QProcess app;
    app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")), {QStringLiteral("--unload-agent"), plist});
    if (!app.waitForFinished(60000))
        return {-1, QStringLiteral("did not end")};
    // The exit code counts only after a normal exit; a crash gives -1 with whatever the
    // application wrote, a timeout -1 with the fixed text above.
    return {app.exitStatus() == QProcess::NormalExit ? app.exitCode() : -1, QString::fromLocal8Bit(app.readAllStandardError())};
}
