// The start-up's wait for the daemon, with the real installer, keeper and stand-in daemon: a
// failed installation is explained, and Try Again installs again and waits in a window. What
// others plant in our folders is never run; a damaged program or a removed library is installed
// again; a start under umask 000 makes private folders only; a start finds its own daemon and reads
// its config as it is; a profile path with a line end keeps one keeper. The daemon serves from a
// worker child of the process its keeper starts, as real daemons may.

#include "app/DaemonPortWatch.h"
#include "app/StartupWait.h"
#include "app/StartupWaitWindow.h"
#include "base/App.h"
#include "app/AppShell.h"
#include "common/ConnectionSettings.h"
#include "platform/OutsideText.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/DaemonWake.h"
#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/ProvisioningHooks.h"
#include "widgetkit/ModalSeam.h"
#include "support/FullTmpfs.h"
#include "support/NamedHolder.h"
#include "support/OwnNetwork.h"
#include "support/RogueListener.h"
#include "support/ScriptedAnswerer.h"
#include "support/StartupRun.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"
#include "support/TestHome.h"
#include "support/UnderTheKeeper.h"
#include "support/UnwritableFolder.h"
#include "support/TestPorts.h"
#include "support/TraceReader.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::LaunchAgentLoader;
using tavrin::DaemonInstaller;
using tavrin::DaemonStartWait;
Q_DECLARE_METATYPE(StartupWait::Choice)

namespace {
// Another local user, as the tests (run as root) can make one: its id owns what it planted.
constexpr uid_t kOtherUser = 65534;

QString bundled(const QString& name)
{
    return QDir(QStringLiteral(TAVRIN_RESOURCES_DIR)).filePath(name);
}

// Hands the folder and everything in it to the other user.
void giveAway(const QString& path)
{
    QVERIFY(::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) == 0);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        QVERIFY(::lchown(QFile::encodeName(it.next()).constData(), kOtherUser, kOtherUser) == 0);
}

mode_t modeOf(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(0);
}

quint16 closedPort()
{
    return TestPorts::Take();
}

// A copy of the built bundle without the daemon's program, into which a test may put it.
bool copyTheBundleWithoutTheDaemon(const QString& folder)
{
    const QDir bundled(QStringLiteral(TAVRIN_RESOURCES_DIR));
    for (const QString& name : bundled.entryList(QDir::Files)) {
        if (name != QLatin1String("tavrind") && !QFile::copy(bundled.filePath(name), QDir(folder).filePath(name)))
            return false;
    }
    return true;
}
} // namespace

class TestStartupWait : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!StartupRun::ServeFromAWorker())
            QSKIP("no daemon program bundled in the resources folder");
    }

    // The bundled program is missing at the first try: the message names it. The user puts it
    // back and tries again, with the button or with a Return (Try Again is the box's default and
    // has the focus): the daemon is installed after all, a wait window shows (and stays) while it
    // starts, and the start-up goes on once it answers.
    void tryAgainInstallsAgainAndShowsTheWait_data()
    {
        QTest::addColumn<bool>("byReturn");
        QTest::newRow("Try Again clicked") << false;
        QTest::newRow("Return typed") << true;
    }

    void tryAgainInstallsAgainAndShowsTheWait()
    {
        QFETCH(bool, byReturn);
        TestHome home;
        QTemporaryDir resources;
        const QDir bundled(QStringLiteral(TAVRIN_RESOURCES_DIR));
        QVERIFY(copyTheBundleWithoutTheDaemon(resources.path()));
        const auto restore = StartupRun::WithTheBundle(resources.path());
        // Slow enough that the second wait is seen with its window.
        qputenv("TAVRIND_START_DELAY_MS", "1500");
        const auto unset = qScopeGuard([] { qunsetenv("TAVRIND_START_DELAY_MS"); });

        ScriptedAnswerer user;
        QString question;
        user.Queue([&](QDialog& dialog) {
            question = user.dialogs.last().labels.join(QLatin1Char(' '));
            QVERIFY(QFile::copy(bundled.filePath(QStringLiteral("tavrind")), resources.filePath(QStringLiteral("tavrind"))));
            if (byReturn)
                ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
            else
                ScriptedAnswerer::Click(QStringLiteral("Try Again"))(dialog);
        });
        bool proceeded = false;
        StartupWait::Run([&] { proceeded = true; });
        const QPointer<StartupWaitWindow> first = StartupWait::Window();
        QVERIFY(first);

        QTRY_COMPARE_WITH_TIMEOUT(user.dialogs.size(), 1, 10000);
        QVERIFY2(question.contains(QStringLiteral("could not be installed completely")), qPrintable(question));
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Try Again")));
        // The window of the first try is gone; the retry has one of its own, on the screen.
        QTRY_VERIFY(first.isNull());
        QVERIFY(StartupWait::Window());
        QVERIFY(StartupWait::Window()->isVisible());
        QVERIFY(!proceeded);

        QTRY_VERIFY_WITH_TIMEOUT(proceeded, 20000);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(tavrin::InstallProblems::All().isEmpty());
        QVERIFY(!App::IsClosing);
    }

    // The failure's box has no start going on behind it: Escape there, as Quit, ends the
    // application.
    void theFailureBoxQuitsAtEscape()
    {
        TestHome home;
        QTemporaryDir resources;
        QVERIFY(copyTheBundleWithoutTheDaemon(resources.path()));
        const auto restore = StartupRun::WithTheBundle(resources.path());
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Escape));
        bool proceeded = false;
        StartupWait::Run([&] { proceeded = true; });
        QTRY_COMPARE_WITH_TIMEOUT(user.dialogs.size(), 1, 10000);
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Quit")));
        QTRY_VERIFY(App::IsClosing);
        QVERIFY(!proceeded);
    }

    // After Try Again the wait's window comes back where the box was: a Return typed for the box
    // once more (held, or typed twice) does not quit the start from it. Quit there, once a box
    // has said why tavrind has not come up, ends the start saying why again, as the box's Quit
    // would have.
    void theWaitAfterTryAgainTakesNoReturnAndItsQuitSaysWhy()
    {
        TestHome home;
        TraceReader::Start();
        QTemporaryDir resources;
        QVERIFY(copyTheBundleWithoutTheDaemon(resources.path()));
        const auto restore = StartupRun::WithTheBundle(resources.path());
        // The program put back, the daemon then takes its time: no other box comes meanwhile.
        qputenv("TAVRIND_START_DELAY_MS", "60000");
        const auto unset = qScopeGuard([] { qunsetenv("TAVRIND_START_DELAY_MS"); });
        ScriptedAnswerer user;
        user.Queue([&](QDialog& dialog) {
            QVERIFY(QFile::copy(QDir(QStringLiteral(TAVRIN_RESOURCES_DIR)).filePath(QStringLiteral("tavrind")),
                                QDir(resources.path()).filePath(QStringLiteral("tavrind"))));
            ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
        });
        StartupWait::Run([] {});
        QTRY_COMPARE_WITH_TIMEOUT(user.dialogs.size(), 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(StartupWait::Window() && StartupWait::Window()->isVisible(), 30000);
        const QPointer<StartupWaitWindow> window = StartupWait::Window();
        QTest::keyClick(window, Qt::Key_Return);
        QTest::keyClick(window, Qt::Key_Enter);
        QVERIFY(!App::IsClosing);
        QVERIFY(window && window->isVisible());
        const QString ends = QStringLiteral("tavrin ends before tavrind came up; as last seen: ");
        QVERIFY(TraceReader::Texts().filter(ends).isEmpty());

        QPushButton* quit = window->findChild<QPushButton*>(QStringLiteral("QuitButton"));
        QVERIFY(quit);
        quit->click();
        QTRY_VERIFY_WITH_TIMEOUT(App::IsClosing, 30000);
        const QStringList said = TraceReader::Texts().filter(ends);
        QCOMPARE(said.size(), 1);
        QVERIFY2(said.first().contains(QStringLiteral("could not be installed completely")), qPrintable(said.first()));
    }

    // Another local user replaced a folder on the way to the daemon's program (or the program),
    // or an item on that way can be changed by others: nothing runs, not even for its version,
    // and one box names the item.
    void aProgramOthersCouldHavePlacedIsNeverRun_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("reason");
        QTest::newRow("Library of another user") << QString() << QStringLiteral("belongs to another user");
        QTest::newRow("Application Support of another user") << QStringLiteral("Application Support")
                                                             << QStringLiteral("belongs to another user");
        QTest::newRow("bin open to others") << QStringLiteral("Application Support/com.tavrin.tavrind/bin")
                                            << QStringLiteral("can be changed by other users");
        QTest::newRow("bin a link") << QStringLiteral("Application Support/com.tavrin.tavrind/bin")
                                    << QStringLiteral("is a link");
        QTest::newRow("program of another user") << QStringLiteral("Application Support/com.tavrin.tavrind/bin/tavrind")
                                                 << QStringLiteral("belongs to another user");
        QTest::newRow("data folder open to others") << QStringLiteral("../..") << QStringLiteral("can be changed by other users");
        QTest::newRow("program a link") << QStringLiteral("Application Support/com.tavrin.tavrind/bin/tavrind")
                                        << QStringLiteral("is a link");
    }

    void aProgramOthersCouldHavePlacedIsNeverRun()
    {
        QFETCH(QString, item);
        QFETCH(QString, reason);
        const bool openToOthers = QTest::currentDataTag() == QLatin1String("bin open to others")
                                  || QTest::currentDataTag() == QLatin1String("data folder open to others");
        if (!openToOthers && ::geteuid() != 0)
            QSKIP("only root can give a file to another user");
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        // The planted program tells when it runs at all.
        const QString ran = QDir(home.path()).filePath(QStringLiteral("planted-program-ran"));
        const QByteArray planted = "#!/bin/sh\ntouch '" + ran.toUtf8() + "'\necho 'tavrind v99.0.0'\nsleep 30\n";
        const QString library = tavrin::platform::SpecialFolders::Library();
        const QString program = DaemonInstaller().DaemonTargetPath();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(DaemonInstaller::BinFolderPath()));
        QVERIFY(TestFiles::Write(program, planted, true));
        const QString path = QDir::cleanPath(item.isEmpty() ? library : QDir(library).filePath(item));
        if (openToOthers) {
            QVERIFY(::chmod(QFile::encodeName(path).constData(), 0777) == 0);
        } else if (QTest::currentDataTag() == QLatin1String("bin a link")
                   || QTest::currentDataTag() == QLatin1String("program a link")) {
            const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().rename(path, elsewhere));
            giveAway(elsewhere);
            QVERIFY(QFile::link(elsewhere, path));
        } else {
            giveAway(path);
        }

        const StartupRun outcome = StartupRun::Run(15000);
        QVERIFY(!outcome.proceeded);
        QCOMPARE(outcome.boxes.size(), 1);
        QVERIFY2(outcome.boxes.first().contains(QDir::toNativeSeparators(path) + QLatin1Char(' ') + reason),
                 qPrintable(outcome.boxes.first()));
        QVERIFY(!QFileInfo::exists(ran));
        QCOMPARE(LaunchAgentLoader::RunningPid(tavrin::LaunchControl::Label()), 0);
    }

    // A damaged program (emptied, not a program, telling no version) or one others could have
    // written to is copied again from the bundle; the daemon comes up without a box.
    void aDamagedProgramIsInstalledAgain_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("mode");
        QTest::newRow("emptied") << QByteArray() << 0700;
        QTest::newRow("not a program") << QByteArray("\x7f" "ELF\x02\x01 cut short") << 0700;
        QTest::newRow("tells no version") << QByteArray("#!/bin/sh\nexit 1\n") << 0700;
        QTest::newRow("writable by others") << TestFiles::Read(bundled(QStringLiteral("tavrind"))) << 0777;
    }

    void aDamagedProgramIsInstalledAgain()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, mode);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        const QString program = DaemonInstaller().DaemonTargetPath();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(DaemonInstaller::BinFolderPath()));
        QVERIFY(TestFiles::Write(program, content));
        QVERIFY(::chmod(QFile::encodeName(program).constData(), mode_t(mode)) == 0);

        const StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(outcome.boxes, QStringList());
        QCOMPARE(TestFiles::Read(program), TestFiles::Read(bundled(QStringLiteral("tavrind"))));
        QCOMPARE(modeOf(program) & 077, mode_t(0));
    }

    // Started under umask 000, as a first start does it: the profile's lock, the installer and
    // the daemon's agent make their folders, each private.
    void foldersAreMadePrivateWhateverTheUmask()
    {
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        const mode_t previous = ::umask(0);
        const auto restoreUmask = qScopeGuard([previous] { ::umask(previous); });
        const QString library = tavrin::platform::SpecialFolders::Library();
        tavrin::platform::SingleInstance instance(library);
        QVERIFY(instance.Claim());

        const StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        const QStringList folders{QFileInfo(library).path(),
                                  library,
                                  tavrin::platform::SpecialFolders::ApplicationSupport(),
                                  DaemonInstaller::SupportFolderPath(),
                                  DaemonInstaller::BinFolderPath(),
                                  tavrin::platform::SpecialFolders::Logs(),
                                  QFileInfo(tavrin::LaunchControl::ErrorLogPath()).path(),
                                  tavrin::platform::SpecialFolders::LaunchAgents(),
                                  LaunchAgentLoader::StateFolder()};
        for (const QString& folder : folders) {
            QVERIFY2(QFileInfo(folder).isDir(), qPrintable(folder));
            QVERIFY2(modeOf(folder) == 0700, qPrintable(QStringLiteral("%1: %2").arg(folder).arg(modeOf(folder), 0, 8)));
        }
        QCOMPARE(modeOf(DaemonInstaller().DaemonTargetPath()) & 077, mode_t(0));
    }

    // The keeper starts the daemon again at a moment it cannot write its record (its folder cannot
    // be written). A new start of the application finds its own daemon on the port all the same
    // and goes on without a box; while the cause lasts, a start that failed would name it, never
    // say that tavrind does not answer. Once the folder can be written, the record names the
    // daemon that has run all along.
    void aStartWhileTheKeepersRecordLagsFindsItsOwnDaemon()
    {
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        const UnderTheKeeper started("200");
        QVERIFY2(started.program > 0, qPrintable(started.outcome.boxes.join(QLatin1Char('\n'))));
        const QString label = tavrin::LaunchControl::Label();
        QVERIFY(tavrin::SetApiPort());
        const QHostAddress loopback(QHostAddress::LocalHost);
        const quint16 port = quint16(tavrin::mPort);
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(label + QStringLiteral(".pid"));
        QTRY_COMPARE(tavrin::platform::AgentPidFile::Read(pidFile).programPid, started.program);

        UnwritableFolder unwritable(LaunchAgentLoader::StateFolder());
        if (!unwritable.ok())
            QSKIP(qPrintable(unwritable.why()));
        // What a write into the record's folder is told: the keeper's reason.
        const int refused = ::open(QFile::encodeName(QDir(LaunchAgentLoader::StateFolder()).filePath(QStringLiteral("probe"))).constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QCOMPARE(refused, -1);
        QVERIFY(TestProcesses::Signal(started.program, SIGKILL));
        // Its keeper starts it again, and it listens; the record still names the one that died.
        qint64 second = 0;
        QTRY_VERIFY_WITH_TIMEOUT((second = TestProcesses::ChildrenOf(started.keeper).value(0)) > 0 && second != started.program
                                     && tavrin::platform::ListenerOwner::HeldBy(tavrin::platform::ConnectionEnds::To(loopback, port), second, nullptr),
                                 30000);
        QCOMPARE(tavrin::platform::AgentPidFile::Read(pidFile).programPid, started.program);
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), second);
        QString why;
        QVERIFY2(tavrin::DaemonTrust::ListenerProven(loopback, port, &why), qPrintable(why));
        const QString told = tavrin::DaemonStartWait::Diagnose(0, 30000);
        // Whole, cut only as any outside line in the box is (a long temporary folder).
        QVERIFY2(told.contains(QStringLiteral("The keeper of tavrind cannot write its record (it tries again until it can): ")
                               + tavrin::OutsideText::Line(QStringLiteral("Cannot write %1: %2").arg(pidFile, reason))),
                 qPrintable(told));
        QVERIFY2(!told.contains(QStringLiteral("does not answer")), qPrintable(told));

        AppShell::ResetForTests();
        tavrin::InstallProvisioningHooks(App::Hooks());
        const StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded && outcome.boxes.isEmpty(), qPrintable(outcome.boxes.join(QLatin1Char('\n'))));

        unwritable.Release();
        QTRY_COMPARE_WITH_TIMEOUT(tavrin::platform::AgentPidFile::Read(pidFile).programPid, second, 15000);
        QVERIFY(!LaunchAgentLoader::RecordLags(label));
        QVERIFY(!tavrin::DaemonStartWait::Diagnose(0, 30000).contains(QStringLiteral("cannot write its record")));
        // Never started again meanwhile.
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), second);
        QCOMPARE(LaunchAgentLoader::RunningPid(label), started.keeper);
    }

    // The Library removed whole while the daemon runs, and the daemon ended since (as at a
    // crash): its keeper makes nothing of the profile again and says it cannot start the program.
    // The next start installs it again, as the first start does, and goes on without a box: the
    // same keeper runs the program put in place, one keeper and one daemon for the profile.
    void aLibraryRemovedIsInstalledAgainByTheNextStart()
    {
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        const UnderTheKeeper started("1000");
        QVERIFY2(started.program > 0, qPrintable(started.outcome.boxes.join(QLatin1Char('\n'))));
        const QString label = tavrin::LaunchControl::Label();
        const QString library = tavrin::platform::SpecialFolders::Library();
        const QString program = DaemonInstaller().DaemonTargetPath();

        QVERIFY(QDir(library).removeRecursively());
        QVERIFY(TestProcesses::Signal(started.program, SIGKILL));
        // Its notes go to the error log it opened, removed with the Library.
        const QString notes = QStringLiteral("/proc/%1/fd/2").arg(started.keeper);
        QTRY_VERIFY_WITH_TIMEOUT(TestFiles::Read(notes).contains(QStringLiteral("cannot start %1").arg(program).toUtf8()), 30000);
        QVERIFY(!QFileInfo::exists(library));
        QCOMPARE(LaunchAgentLoader::RunningPid(label), started.keeper);

        AppShell::ResetForTests();
        tavrin::InstallProvisioningHooks(App::Hooks());
        const StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded && outcome.boxes.isEmpty(), qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(TestFiles::Read(program), TestFiles::Read(bundled(QStringLiteral("tavrind"))));
        QCOMPARE(LaunchAgentLoader::RunningPid(label), started.keeper);
        // (The keeper's record names the program once it has started it: the daemon may answer first.)
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(label) > 0 && LaunchAgentLoader::ProgramPid(label) != started.program, 30000);
        const qint64 second = LaunchAgentLoader::ProgramPid(label);
        // (A child that writes the keeper's note aside may be there for a moment.)
        QTRY_COMPARE(TestProcesses::ChildrenOf(started.keeper), QList<qint64>{second});
    }

    // A second start while the daemon runs, its config.xml changed meanwhile as a user or another
    // program may: an old gui element kept in a comment ahead of the real one counts for nothing,
    // and the start goes on, as it does when the file is cut short after its gui element; a
    // config.xml that cannot be read (far too large, a folder at its name) or is not well-formed
    // up to its gui element is named in a box that says tavrind runs, never that it cannot be
    // started. The daemon is never started again.
    void aSecondStartWhileTheDaemonRunsReadsItsConfigAsItIs_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("cause"); // "": the start goes on without a box
        QTest::newRow("an old gui in a comment ahead") << "comment" << "";
        QTest::newRow("far too large") << "large" << "cannot be read: it is too large (";
        QTest::newRow("a folder at its name") << "folder" << "cannot be read: it is a folder, not a regular file";
        // Not well-formed: named as the unreadable file is, the daemon that runs told as running.
        QTest::newRow("cut short ahead of its gui")
            << "cut ahead" << QStringLiteral("is damaged: it is not well-formed XML: \u2068Premature end of document");
        // What follows the last gui element is not parsed: the running daemon answers where it names.
        QTest::newRow("cut short after its gui") << "cut after" << "";
    }

    void aSecondStartWhileTheDaemonRunsReadsItsConfigAsItIs()
    {
        QFETCH(QString, change);
        QFETCH(QString, cause);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        const QString label = tavrin::LaunchControl::Label();
        qint64 daemon = 0;
        QTRY_VERIFY((daemon = LaunchAgentLoader::ProgramPid(label)) > 0);
        const QString config = tavrin::DaemonConfigFile::Locate();
        const QByteArray text = TestFiles::Read(config);
        QVERIFY(text.contains("<gui"));

        if (change == QLatin1String("comment")) {
            const QByteArray old = "<!-- as it was: <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:"
                                   + QByteArray::number(closedPort()) + "</address></gui> -->\n    ";
            QVERIFY(TestFiles::Write(config, QByteArray(text).insert(text.indexOf("<gui"), old)));
        } else if (change == QLatin1String("cut ahead")) {
            QVERIFY(TestFiles::Write(config, text.left(text.indexOf("<gui") + 4)));
        } else if (change == QLatin1String("cut after")) {
            QVERIFY(TestFiles::Write(config, text.left(text.indexOf("</gui>") + 10)));
        } else if (change == QLatin1String("large")) {
            // Sparse: it takes no room, but reading it would take its size in memory.
            QVERIFY(QFile::resize(config, tavrin::platform::RegularFile::kWholeCap + 1));
        } else {
            QVERIFY(QFile::remove(config));
            QVERIFY(QDir().mkdir(config));
        }
        const auto restoreConfig = qScopeGuard([&] {
            QDir(config).removeRecursively();
            TestFiles::Write(config, text);
        });
        // What fails, fails soon.
        tavrin::DaemonWake::SetStartWaitForTests(5000);
        const auto restoreWait = qScopeGuard([] { tavrin::DaemonWake::SetStartWaitForTests(tavrin::DaemonWake::kStartWaitMs); });

        AppShell::ResetForTests();
        tavrin::InstallProvisioningHooks(App::Hooks());
        outcome = StartupRun::Run(30000);
        if (cause.isEmpty()) {
            QVERIFY2(outcome.proceeded && outcome.boxes.isEmpty(), qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        } else {
            QVERIFY(!outcome.proceeded);
            QCOMPARE(outcome.boxes.size(), 1);
            const QString box = outcome.boxes.first();
            QVERIFY2(box.startsWith(QStringLiteral("tavrind, the sync daemon, runs, but tavrin cannot read its configuration "
                                                   "file, which names where tavrind answers.")),
                     qPrintable(box));
            QVERIFY2(box.contains(QStringLiteral("The daemon's configuration file %1 %2").arg(tavrin::OutsideText::Visible(config), cause)), qPrintable(box));
            QVERIFY2(!box.contains(QStringLiteral("cannot start")), qPrintable(box));
        }
        QCOMPARE(LaunchAgentLoader::ProgramPid(label), daemon);
    }

    // A profile path with a line end: the keeper's record of its daemon holds, so the daemon is
    // trusted with the key; a second start launches no second keeper or daemon, and a keeper
    // started by hand for the same record leaves at once.
    void aProfilePathWithALineEndKeepsOneKeeper()
    {
        TestHome home;
        const QString odd = QDir(home.path()).filePath(QStringLiteral("line\nend \"{}\\"));
        QVERIFY(QDir().mkpath(odd + QStringLiteral("/.local/share")));
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", odd.toUtf8());
        qputenv("XDG_DATA_HOME", (odd + QStringLiteral("/.local/share")).toUtf8());
        const auto cleanUp = StartupRun::WithTheBundle();
        const auto restoreHome = qScopeGuard([&] {
            LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(tavrin::LaunchControl::Label()));
            qputenv("HOME", savedHome);
            qputenv("XDG_DATA_HOME", savedData);
        });

        StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        const QString daemonHome = DaemonInstaller::SupportFolderPath();
        QTRY_VERIFY(tavrin::DaemonTrust::DaemonPid() > 0);
        QVERIFY(tavrin::SetApiPort());
        QString why;
        QTRY_VERIFY2(tavrin::DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), quint16(tavrin::mPort), &why),
                     qPrintable(why));
        const qint64 keeper = LaunchAgentLoader::RunningPid(tavrin::LaunchControl::Label());
        QVERIFY(keeper > 0);

        AppShell::ResetForTests();
        tavrin::InstallProvisioningHooks(App::Hooks());
        outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        QCOMPARE(LaunchAgentLoader::RunningPid(tavrin::LaunchControl::Label()), keeper);
        // One daemon: the process the keeper started and its worker.
        QCOMPARE(TestProcesses::Count(QStringLiteral("/tavrind"), daemonHome), 2);
        const QString pidFile = QDir(LaunchAgentLoader::StateFolder()).filePath(tavrin::LaunchControl::Label() + QStringLiteral(".pid"));
        QCOMPARE(TestProcesses::Count(QStringLiteral("tavrin-keeper"), pidFile), 1);

        QProcess second;
        second.start(bundled(QStringLiteral("tavrin-keeper")),
                     {pidFile, QString(), QString(), QString(), QStringLiteral("--"), QStringLiteral("/bin/sleep"), QStringLiteral("30")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 3);
        QCOMPARE(LaunchAgentLoader::RunningPid(tavrin::LaunchControl::Label()), keeper);
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppShell app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestStartupWait test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupwait.moc"
