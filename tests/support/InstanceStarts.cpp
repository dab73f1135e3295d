/*
 * Starts the programs that claim or meet a profile's instance, and reads the traces they leave.
 * The starts launch either the application or this very test program with a leading word;
 * RunAsInstance, called first in main, turns that word into the new process's behaviour. The two
 * sides speak in plain lines on stdout, so what is printed there must agree with what a test waits
 * for in ReadUntil.
 */
#include "support/InstanceStarts.h"

#include "platform/ProcessFamily.h"
#include "platform/SpecialFolders.h"
#include "single/InstanceChannel.h"
#include "single/InstanceLock.h"
#include "single/ProfileClaims.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/OwnRuntime.h"
#include "support/TestProcesses.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSysInfo>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

using tavrin::platform::InstanceLock;
using tavrin::platform::ProfileClaims;
using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

QString InstanceStarts::AppProgram()
{
    return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
}

// The environment is a copy, so the platform set here replaces the caller's without changing his.
// As root the user id stays 0: a root process regains on exec what its bounding set allows, so the
// two rights are taken out of that set.
void InstanceStarts::StartAsAUser(QProcess& app, const QStringList& arguments, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    if (::geteuid() == 0)
        app.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                         QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), AppProgram()}
                                                 + arguments);
    else
        app.start(AppProgram(), arguments);
}

void InstanceStarts::StartOwn(QProcess& start, const QStringList& arguments, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
    start.setProcessEnvironment(environment);
    // The program's path leads the list because setpriv takes it as the command to run; without
    // setpriv it is split off again below.
    const QStringList given = QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("--start")} + arguments;
    if (::geteuid() == 0)
        start.start(QStringLiteral("setpriv"),
                    QStringList{QStringLiteral("--inh-caps=-all"), QStringLiteral("--bounding-set=-dac_override,-dac_read_search")} + given);
    else
        start.start(given.first(), given.mid(1));
}

void InstanceStarts::StartApp(QProcess& app, const QStringList& arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
    app.setProcessEnvironment(environment);
    app.start(AppProgram(), arguments);
}

void InstanceStarts::StartAsAnotherUser(QProcess& process, const QString& program, const QStringList& arguments)
{
    // Changing ids and clearing groups needs root. Whatever follows the program text reaches it as
    // sys.argv[1] and on.
    process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                                         QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                                                         QStringLiteral("-c"), program}
                                                 + arguments);
}

void InstanceStarts::StartFirstInstance(QProcess& first, const QString& profile, const QStringList& arguments, bool asAUser,
                                        const QString& copy)
{
    const QString program = copy.isEmpty() ? QCoreApplication::applicationFilePath() : copy;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
    first.setProcessEnvironment(environment);
    // Kept apart so that ReadUntil can read what is said on stdout without the debug lines of
    // stderr, or the reverse.
    first.setProcessChannelMode(QProcess::SeparateChannels);
    const QStringList given = QStringList{QStringLiteral("--first-instance"), profile} + arguments;
    if (asAUser && ::geteuid() == 0)
        first.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--inh-caps=-all"),
                                                           QStringLiteral("--bounding-set=-dac_override,-dac_read_search"), program}
                                                   + given);
    else
        first.start(program, given);
}

void InstanceStarts::Stop(QProcess& process)
{
    // SIGKILL leaves the process no chance to tidy up, so what it made on disk stays as it was;
    // the wait then reaps it.
    process.kill();
    process.waitForFinished();
}

QByteArray InstanceStarts::ReadUntil(QProcess& process, QByteArray (QProcess::*read)(), const QByteArray& wanted)
{
    QByteArray said;
    QDeadlineTimer deadline(60000);
    // The text is gathered, so a word split over two reads is still found. The wait watches the
    // process's current read channel; output on the other one is picked up at the next look, 100
    // ms later at most.
    while (!said.contains(wanted) && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        said += (process.*read)();
    }
    // Takes what came between the last look and the end. The result may lack wanted, after the
    // deadline or an early end, so the caller has to check it.
    return said + (process.*read)();
}

bool InstanceStarts::KeepsTheProfile(qint64 pid, const QString& claim)
{
    const std::optional<InstanceLock::Holding> holding = InstanceLock::HoldingOf(claim);
    if (!holding || holding->pid != pid)
        return false;
    QLocalSocket reach;
    reach.connectToServer(SocketNamedBy(claim));
    // The kernel completes a connection to a listening socket before its owner accepts it: this
    // shows that someone listens, not that his loop answers.
    return reach.waitForConnected(2000);
}

QString InstanceStarts::ClaimOf(const QString& profile)
{
    const QString base = RuntimeFolder::Base();
    return base.isEmpty() ? QString() : ClaimIn(base, profile);
}

QString InstanceStarts::ClaimIn(const QString& base, const QString& profile)
{
    // Held only to learn the folder's identity, by which the claim is named; the descriptor is
    // ours to close.
    const RuntimeFolder::Held held = RuntimeFolder::Hold(profile);
    if (held.fd >= 0)
        ::close(held.fd);
    return ProfileClaims::PathOf(base, held.identity);
}

QString InstanceStarts::SocketNamedBy(const QString& claim)
{
    return ProfileClaims::SocketOf(claim);
}

QByteArray InstanceStarts::ClaimRecord(qint64 pid, const QByteArray& program, const QByteArray& socketName, const QString& profile)
{
    // Four lines, the last with two fields parted by a space. Percent-encoding keeps a space or a
    // line break in the path from breaking that: "/home/a b" becomes "/home/a%20b", its slashes
    // left as they are.
    return QByteArray::number(pid) + '\n' + program + '\n' + QSysInfo::machineHostName().toUtf8() + '\n' + socketName + ' '
           + QFile::encodeName(profile).toPercentEncoding("/") + '\n';
}

QStringList InstanceStarts::Listing(const QString& folder)
{
    QStringList items;
    // System adds sockets and links that lead nowhere, which a plain listing leaves out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        // A line reads like "sub/name 1234". lstat gives a link's own inode, and 0 stands where
        // the item went meanwhile. Sorted below, so two listings can be compared whole.
        items << QDir(folder).relativeFilePath(path) + QLatin1Char(' ') + QString::number(info.st_ino);
    }
    items.sort();
    return items;
}

void InstanceStarts::EndWhatRunsIn(const QStringList& folders)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // Names in /proc that are not numbers give 0 and are passed over.
        const qint64 pid = entry.toLongLong();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (pid <= 0 || pid == tavrin::platform::ProcessFamily::Own() || !command.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = command.readAll();
        for (const QString& folder : folders) {
            // A folder is matched as bare text anywhere in the command line, so each one given
            // must be a path that only the test's own processes name.
            if (line.contains(QFile::encodeName(folder)))
                TestProcesses::Signal(pid, SIGKILL);
        }
    }
}

std::optional<int> InstanceStarts::RunAsInstance(int argc, char** argv)
{
    // Without a profile after it, --first-instance is not taken, and the tests run.
    const bool named = argc >= 3 && qstrcmp(argv[1], "--first-instance") == 0;
    if (named || (argc >= 2 && qstrcmp(argv[1], "--start") == 0)) {
        QCoreApplication app(argc, argv);
        // (A start's profile is the one its environment names, as the application's is.)
        SingleInstance instance(named ? QString::fromLocal8Bit(argv[2]) : SpecialFolders::Library());
        QStringList given;
        for (int i = named ? 3 : 2; i < argc; ++i)
            given << QString::fromLocal8Bit(argv[i]);
        // Claim gives false for two outcomes: an empty refusal means the arguments reached an
        // instance already there.
        if (!instance.Claim(given)) {
            if (instance.Refusal().isEmpty()) {
                std::printf("handed over\n");
                return 0;
            }
            std::fprintf(stderr, "refused: %s\n", qPrintable(instance.Refusal()));
            return 1;
        }
        QObject::connect(&instance, &SingleInstance::activationRequested, &app, [](const QStringList& arguments) {
            std::printf("asked %s\n", qPrintable(arguments.join(QLatin1Char(' '))));
            // stdout to a pipe is buffered in blocks; without the flush the reading test would
            // wait for a line already printed.
            std::fflush(stdout);
        });
        QObject::connect(&instance, &SingleInstance::superseded, &app, [] {
            std::printf("superseded\n");
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        // The socket comes before "ready", so a test that reads until "ready" has both. The
        // signals are connected by now, ahead of the loop.
        std::printf("socket %s\nready\n", qPrintable(instance.SocketPath()));
        std::fflush(stdout);
        return app.exec();
    }
    if (argc == 2 && qstrcmp(argv[1], "--meet") == 0) {
        QCoreApplication app(argc, argv);
        // Said before the path is read, so the test can arrange things while this process is
        // already up.
        std::printf("waiting\n");
        std::fflush(stdout);
        char at[4096];
        if (!std::fgets(at, sizeof at, stdin))
            return 1;
        QLocalSocket socket;
        socket.connectToServer(QString::fromLocal8Bit(at).trimmed());
        QByteArray answer;
        if (socket.waitForConnected(10000)) {
            socket.write(tavrin::platform::InstanceChannel::MeetMessage());
            // Reads on until the other side closes or says nothing for 10 s. A failed connection
            // shows as an empty "answer []", also with exit code 0.
            while (socket.waitForReadyRead(10000))
                answer += socket.readAll();
        }
        std::printf("answer [%s]\n", answer.constData());
        return 0;
    }
    return std::nullopt;
}
