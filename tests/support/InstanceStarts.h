#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

// Starts of a profile's instance for the single-instance tests: the real application started as a
// user starts it, and the test program itself run as an instance of its own (RunAsInstance), with
// the facts a test reads of them.
class InstanceStarts {
public:
    // The real application's program.
    static QString AppProgram();

    // The real application started as a user starts it: as root, without the right to read and
    // write any file whatever its mode, which no user has (and without which root's runs show
    // nothing of what a user's start meets).
    static void StartAsAUser(QProcess& app, const QStringList& arguments,
                             QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    // The real application, started as the test's own user, saying what it does on its way.
    static void StartApp(QProcess& app, const QStringList& arguments);
    // A process of another user (a throwaway user id), running a short program in the system's
    // Python, which any user can run.
    static void StartAsAnotherUser(QProcess& process, const QString& program, const QStringList& arguments);
    // The test program itself started as a user starts the application (RunAsInstance, --start):
    // on the profile its environment names, handing its arguments over to the instance there. A
    // start hands them to nothing but a process of its very program: the start that meets an
    // instance of the test's (this program, or one it starts) is this one.
    static void StartOwn(QProcess& start, const QStringList& arguments,
                         QProcessEnvironment environment = QProcessEnvironment::systemEnvironment());
    // The test program itself, run as an instance of its own (RunAsInstance): a process of ours
    // other than the test, which claims the profile as the application does, keeps its names while
    // its loop runs and says what it is asked. Started as a user starts it, when asked; from a copy
    // of the program, when one is given.
    static void StartFirstInstance(QProcess& first, const QString& profile, const QStringList& arguments = {},
                                   bool asAUser = false, const QString& copy = {});
    static void Stop(QProcess& process);

    // What the process says on one of its channels, read until it says wanted or ends (a deadline
    // of a minute only guards against a hang: a busy machine starts a program in seconds).
    static QByteArray ReadUntil(QProcess& process, QByteArray (QProcess::*read)(), const QByteArray& wanted);
    // Whether the process holds the claim at its name and listens where the claim's record names.
    static bool KeepsTheProfile(qint64 pid, const QString& claim);

    // The claim of the folder the profile's path reaches now, in the row's base (made when it is
    // missing).
    static QString ClaimOf(const QString& profile);
    // The same in the base given.
    static QString ClaimIn(const QString& base, const QString& profile);
    // The socket the holder of the claim listens at, as the claim's record names it ("" when none).
    static QString SocketNamedBy(const QString& claim);
    // A claim's record as an instance writes it: who (process, program, host), the socket's name
    // beside the claim and the profile's path.
    static QByteArray ClaimRecord(qint64 pid, const QByteArray& program, const QByteArray& socketName, const QString& profile);
    // Every item below folder, by its path there, with its identity.
    static QStringList Listing(const QString& folder);
    // A start that ran beside the first (the fault a test shows) starts a keeper and a daemon in
    // the profile: whatever runs there (its command line names one of the folders) is ended.
    static void EndWhatRunsIn(const QStringList& folders);

    // The program's own main calls this first. Run with --first-instance PROFILE [ARGUMENTS...] (or
    // --start [ARGUMENTS...], on the profile its environment names), the program is an instance of
    // its own, claiming the profile as the application does: it says where it listens and "ready"
    // once it holds the profile, "asked" with the arguments of each hand-over, and "superseded" when it hands over to an earlier instance and ends (0); a start
    // that hands over ends with 0, one refused with 1, its refusal on its error output. Run with
    // --meet, it says "waiting", reads a socket's path, says the meeting word there as an instance
    // does, and tells the answer. Otherwise nothing: the tests run.
    static std::optional<int> RunAsInstance(int argc, char** argv);
};

// The main of a single-instance test program: run as an instance of its own by its tests
// (InstanceStarts::RunAsInstance), or the tests of TestObject.
#define INSTANCE_TEST_MAIN(TestObject)                                                 \
    int main(int argc, char** argv)                                                    \
    {                                                                                  \
        if (const std::optional<int> ran = InstanceStarts::RunAsInstance(argc, argv)) \
            return *ran;                                                               \
        QCoreApplication app(argc, argv);                                              \
        TestObject test;                                                               \
        return QTest::qExec(&test, argc, argv);                                        \
    }
