// The start-up's wait for the daemon, with the real installer, keeper and stand-in daemon: a port
// held by another program, a keeper's lock held by another or a keeper that cannot run is named
// until it is free; a box over the wait leaves it idle; a daemon that never listens is not taken
// for one that answers. The daemon serves from a worker child of the process its keeper starts, as
// real daemons may. After start-up, a port taken at a later start of the daemon is named as at
// start-up. A start in a network of its own says that tavrind's port cannot be reached from it.

#include "app/DaemonPortWatch.h"
#include "app/StartupWait.h"
#include "app/StartupWaitWindow.h"
#include "base/App.h"
#include "app/AppShell.h"
#include "common/ConnectionSettings.h"
#include "platform/OutsideText.h"
#include "daemonclient/DaemonTrust.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Status.h"
#include "daemonclient/SystemController.h"
#include "platform/AgentPidFile.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ListenerOwner.h"
#include "platform/PrivateFiles.h"
#include "platform/ProcessFamily.h"
#include "platform/RegularFile.h"
#include "platform/ResourceFolder.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchControl.h"
#include "widgetkit/ModalSeam.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ForkedPiece.h"
#include "support/FullTmpfs.h"
#include "support/HidepidChild.h"
#include "support/LockingProcess.h"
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
#include "support/TraceReader.h"
#include "support/TestPorts.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <optional>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <unistd.h>

using tavrin::platform::LaunchAgentLoader;
using tavrin::DaemonInstaller;
using tavrin::DaemonStartWait;
Q_DECLARE_METATYPE(StartupWait::Choice)

namespace {
quint16 closedPort()
{
    return TestPorts::Take();
}

// Counts the events the application's thread handles while it runs: what woke it, whatever the
// machine's load (a busy machine delays events; it does not make them). The wait window's ticks
// are told apart: the window's own timer, once a second.
class ThreadEvents : public QObject {
public:
    // Upper bounds on the events that one look of the wait brings (its timer, the probe's socket
    // made, refused and deleted: 14 here) and one tick of the window (its timer, the repaint of
    // its text and bar: 7 here).
    static constexpr int kPerLook = 20;
    static constexpr int kPerTick = 10;

    void Start(QObject* window)
    {
        mWindow = window;
        QCoreApplication::instance()->installEventFilter(this);
    }
    void Stop() { QCoreApplication::instance()->removeEventFilter(this); }
    int total() const { return mTotal; }
    int windowTicks() const { return mWindowTicks; }
    QString Summary() const
    {
        QStringList kinds;
        for (auto it = mByType.cbegin(); it != mByType.cend(); ++it)
            kinds << QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        return QStringLiteral("%1 events, %2 ticks of the window (%3)").arg(mTotal).arg(mWindowTicks).arg(kinds.join(QStringLiteral(", ")));
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        ++mTotal;
        ++mByType[int(event->type())];
        if (event->type() == QEvent::Timer && mWindow && receiver->parent() == mWindow
            && receiver->inherits("QTimer"))
            ++mWindowTicks;
        return false;
    }

private:
    QPointer<QObject> mWindow;
    int mTotal = 0;
    int mWindowTicks = 0;
    QMap<int, int> mByType;
};

} // namespace

class TestStartupWaitNamed : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!StartupRun::ServeFromAWorker())
            QSKIP("no daemon program bundled in the resources folder");
    }

    // After one normal run, another program takes the daemon's port (a daemon started by hand,
    // another user's server): one box names the port and the program, and the keeper does not
    // start the daemon again and again meanwhile. Once the port is free the box goes by itself,
    // the daemon is started at once (not after the keeper's wait) and the start-up goes on. The
    // box put away with Escape ends nothing: the wait shows again until the port is free.
    void aPortHeldByAnotherProgramIsNamedUntilItIsFree_data()
    {
        QTest::addColumn<bool>("putAway");
        QTest::newRow("left up") << false;
        QTest::newRow("put away with Escape") << true;
    }

    void aPortHeldByAnotherProgramIsNamedUntilItIsFree()
    {
        QFETCH(bool, putAway);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        // A keeper that started the daemon again within this time would have to be asked to.
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", "600000");
        const auto unset = qScopeGuard([] { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); });
        RogueListener other;
        QVERIFY(other.listen());
        const quint16 port = other.port();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(DaemonInstaller::SupportFolderPath()));
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(port)));

        ScriptedAnswerer user;
        bool wentByItself = false;
        bool windowWhileAsked = true;
        QString errorLog;
        user.Queue([&](QDialog& dialog) {
            windowWhileAsked = StartupWait::Window() && StartupWait::Window()->isVisible();
            errorLog = QString::fromUtf8(TestFiles::Read(tavrin::LaunchControl::ErrorLogPath()));
            if (putAway) {
                ScriptedAnswerer::Key(Qt::Key_Escape)(dialog);
                return;
            }
            // The other program ends while the box is on the screen.
            other.close();
            wentByItself = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000);
        });
        bool proceeded = false;
        StartupWait::Run([&] { proceeded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(!user.dialogs.isEmpty(), 20000);
        if (putAway) {
            // The port is still held: the wait shows again, and ends once the port is free.
            QTRY_VERIFY(StartupWait::Window() && StartupWait::Window()->isVisible());
            QVERIFY(!App::IsClosing);
            QVERIFY(!proceeded);
            other.close();
            wentByItself = true;
        }
        // Long before the keeper's own ten minutes.
        QTRY_VERIFY_WITH_TIMEOUT(proceeded, 60000);
        QCOMPARE(user.dialogs.size(), 1);
        const QString text = user.dialogs.first().labels.join(QLatin1Char(' '));
        const QString named = QStringLiteral("Port %1, which tavrind needs, is taken by another program: \u2068%2\u2069 (process %3).")
                                  .arg(port)
                                  .arg(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
                                  .arg(QCoreApplication::applicationPid());
        QVERIFY2(text.contains(named), qPrintable(text));
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Quit")));
        QVERIFY(wentByItself);
        QVERIFY(!windowWhileAsked);
        // The daemon said why it ended, and was started once only while the port was held.
        QVERIFY2(errorLog.contains(QStringLiteral("address already in use")), qPrintable(errorLog));
        QVERIFY2(tavrin::DaemonStartWait::ExitsNoted(0) == 1, TestFiles::Read(tavrin::LaunchControl::ErrorLogPath()).constData());
        // It is our daemon that answers on the port now.
        QString why;
        QTRY_VERIFY2(tavrin::DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, &why), qPrintable(why));
        QVERIFY(!App::IsClosing);
    }

    // After start-up the daemon restarts, and meanwhile another program takes its port: the box of
    // the start-up names the port and the program, once however often the keeper tries meanwhile.
    // It goes by itself once the port is free; the daemon is then started at once, not after the
    // keeper's back-off, and the watch ends when the daemon answers again.
    void aPortTakenAtALaterRestartIsNamedUntilItIsFree_data()
    {
        QTest::addColumn<QByteArray>("throttleMs");
        QTest::addColumn<int>("moreTries");        // the keeper's starts seen while the box shows
        QTest::addColumn<bool>("startedAtOnce");   // the keeper would still wait when the port frees
        QTest::addColumn<bool>("putAway");         // Escape on the box while the port is held
        QTest::newRow("keeper backing off") << QByteArray("600000") << 0 << true << false;
        QTest::newRow("keeper trying often") << QByteArray("200") << 2 << false << false;
        QTest::newRow("box put away with Escape") << QByteArray("600000") << 0 << true << true;
    }

    void aPortTakenAtALaterRestartIsNamedUntilItIsFree()
    {
        QFETCH(QByteArray, throttleMs);
        QFETCH(int, moreTries);
        QFETCH(bool, startedAtOnce);
        QFETCH(bool, putAway);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        qputenv("TAVRIN_KEEPER_THROTTLE_MS", throttleMs);
        const auto unset = qScopeGuard([] { qunsetenv("TAVRIN_KEEPER_THROTTLE_MS"); });
        const StartupRun outcome = StartupRun::Run(30000);
        QVERIFY2(outcome.proceeded, qPrintable(outcome.boxes.join(QLatin1Char('\n'))));
        QVERIFY(DaemonPortWatch::Current());
        const auto resetClients = qScopeGuard([] { DaemonClientTestEnv::ResetAll(); });

        // The clients as the start-up points them at the daemon; it answers.
        QVERIFY(tavrin::SetApiPort());
        const quint16 port = quint16(tavrin::mPort);
        tavrin::mHost = QStringLiteral("127.0.0.1");
        tavrin::mAPIKey = TestFiles::ApiKeyOf(tavrin::DaemonConfigFile::Locate());
        QVERIFY(!tavrin::mAPIKey.isEmpty());
        tavrin::Status* status = tavrin::Status::GetInstance();
        status->Check();
        QTRY_VERIFY_WITH_TIMEOUT(!status->myID.isEmpty(), 10000);
        QVERIFY(!DaemonPortWatch::Current()->IsWatching());

        // The restart; the keeper is held still until another program has taken the port.
        const QString label = tavrin::LaunchControl::Label();
        const qint64 keeper = LaunchAgentLoader::RunningPid(label);
        QVERIFY(keeper > 0);
        QVERIFY(TestProcesses::Signal(keeper, SIGSTOP));
        auto resumeKeeper = qScopeGuard([keeper] { TestProcesses::Signal(keeper, SIGCONT); });
        tavrin::SystemController::GetInstance()->RequestRestart();
        RogueListener other;
        QTRY_VERIFY_WITH_TIMEOUT(other.isListening() || other.listen(port), 10000);
        QVERIFY(TestProcesses::Signal(keeper, SIGCONT));
        resumeKeeper.dismiss();

        ScriptedAnswerer user;
        bool wentByItself = false;
        bool silentAtBox = false;
        QElapsedTimer sinceFree;
        user.Queue([&](QDialog& dialog) {
            silentAtBox = !status->IsAnswering();
            if (moreTries > 0) {
                const int tries = tavrin::DaemonStartWait::ExitsNoted(0);
                QVERIFY(QTest::qWaitFor([&] { return tavrin::DaemonStartWait::ExitsNoted(0) >= tries + moreTries; }, 15000));
            }
            if (putAway) {
                ScriptedAnswerer::Key(Qt::Key_Escape)(dialog);
                return;
            }
            other.close();
            sinceFree.start();
            wentByItself = QTest::qWaitFor([&] { return !dialog.isVisible(); }, 15000);
        });
        // The status poll's ticks pass without an answer (the first still counts the last one):
        // the daemon is silent. A refused request says so at once, and the box may then come,
        // free the port and see the daemon back, before the ticks are over.
        for (int tick = 0; tick <= tavrin::Status::kSilentAfterTicks && user.dialogs.isEmpty(); ++tick) {
            status->Check();
            QTRY_COMPARE_WITH_TIMEOUT(status->state(), tavrin::States::Idle, 10000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!user.dialogs.isEmpty(), 10000);
        QVERIFY(silentAtBox);
        if (putAway) {
            // The box is gone with the port still held: the application runs on, and so does
            // the watch, which asks for the daemon's start once the port is free.
            QTRY_VERIFY(!tavrin::ModalSeam::IsOpen(QLatin1String(StartupWait::kPortHeldKind)));
            QVERIFY(!App::IsClosing);
            QVERIFY(DaemonPortWatch::Current()->IsWatching());
            other.close();
            sinceFree.start();
            wentByItself = true;
        }
        QTRY_VERIFY_WITH_TIMEOUT(sinceFree.isValid() && wentByItself, 40000);

        // Our daemon, serving from its worker, is back on the port.
        QString why;
        QTRY_VERIFY2_WITH_TIMEOUT(tavrin::DaemonTrust::ListenerProven(QHostAddress(QHostAddress::LocalHost), port, &why),
                                  qPrintable(why), 20000);
        // The keeper itself would have waited minutes: the start was the one asked for.
        if (startedAtOnce) {
            const QString keeperLines = QString::fromUtf8(TestFiles::Read(tavrin::LaunchControl::ErrorLogPath()));
            const QRegularExpressionMatch waited
                = QRegularExpression(QStringLiteral("starting it again in (\\d{6,}) ms")).match(keeperLines);
            QVERIFY2(waited.hasMatch() && waited.captured(1).toLongLong() >= 60000, qPrintable(keeperLines));
        }
        QTRY_VERIFY_WITH_TIMEOUT((status->Check(), status->IsAnswering()), 10000);
        QVERIFY(!DaemonPortWatch::Current()->IsWatching());
        QCOMPARE(user.dialogs.size(), 1);
        const QString text = user.dialogs.first().labels.join(QLatin1Char(' '));
        const QString named = QStringLiteral("Port %1, which tavrind needs, is taken by another program: \u2068%2\u2069 (process %3).")
                                  .arg(port)
                                  .arg(QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
                                  .arg(QCoreApplication::applicationPid());
        QVERIFY2(text.contains(named), qPrintable(text));
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Try Again")));
        QVERIFY(!App::IsClosing);
    }

    // The daemon runs but never listens, and the system gives out its port alone as a local one:
    // the wait's connections to the port meet themselves. That is no answer: the start-up does not
    // go on, and nothing says that tavrind answers.
    void aDaemonThatNeverListensIsNotTakenForOneThatAnswers()
    {
        // A plain user's network of its own comes with a user namespace, in which the system's
        // folders, / first, belong to nobody known: no daemon is run from below them.
        if (::geteuid() != 0)
            QSKIP("a plain user's network of its own comes with a user namespace, where / belongs to nobody known");
        TAVRIN_IN_OWN_NETWORK();

        TestHome home;
        TraceReader::Start();
        QTemporaryDir resources;
        const QDir bundle(QStringLiteral(TAVRIN_RESOURCES_DIR));
        for (const QString& name : bundle.entryList(QDir::Files)) {
            if (name != QLatin1String("tavrind"))
                QVERIFY(QFile::copy(bundle.filePath(name), resources.filePath(name)));
        }
        // It tells its version, and otherwise runs on, listening nowhere.
        QVERIFY(TestFiles::Write(resources.filePath(QStringLiteral("tavrind")),
                                 "#!/bin/sh\n[ \"$1\" = -version ] && { echo 'tavrind v1.0.0'; exit 0; }\nwhile :; do sleep 1; done\n",
                                 true));
        const auto cleanUp = StartupRun::WithTheBundle(resources.path());
        // Its settings, as it wrote them at an earlier start.
        constexpr quint16 port = 45003;
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(DaemonInstaller::SupportFolderPath()));
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(port)));
        QVERIFY(OwnNetwork::SetLocalPorts(port, port));

        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Click(QStringLiteral("Quit")));
        bool proceeded = false;
        StartupWait::Run([&] { proceeded = true; });
        QTRY_VERIFY_WITH_TIMEOUT(LaunchAgentLoader::ProgramPid(tavrin::LaunchControl::Label()) > 0 || proceeded, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!TraceReader::Texts().filter(QStringLiteral("the probe met itself")).isEmpty() || proceeded,
                                 20000);
        QVERIFY(!proceeded);
        QVERIFY(TraceReader::Texts().filter(QStringLiteral("tavrind answers")).isEmpty());
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(StartupWait::Window() && StartupWait::Window()->isVisible());
    }

    // The keeper's lock is held by a process that is no keeper of ours (one of the test's own user
    // here, named as a hostile starter names it; the superuser's is named the same way): no keeper
    // can run, so no daemon comes. However long the wait's budget, the box says so within seconds,
    // names the holder by its program through the writer of outside text, and says what to do;
    // not that the daemon does not answer.
    void aKeeperLockHeldByAnotherIsNamed_data()
    {
        QTest::addColumn<QByteArray>("executable");
        QTest::addColumn<QByteArray>("firstArgument");
        QTest::addColumn<QByteArray>("seen");
        for (const NamedHolder::Hostile& name : NamedHolder::HostileNames())
            QTest::newRow(name.row) << name.executable << name.firstArgument << name.seen;
    }

    void aKeeperLockHeldByAnotherIsNamed()
    {
        QFETCH(QByteArray, executable);
        QFETCH(QByteArray, firstArgument);
        QFETCH(QByteArray, seen);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        tavrin::DaemonWake::SetStartWaitForTests(600000);
        const auto restoreWait = qScopeGuard([] { tavrin::DaemonWake::SetStartWaitForTests(tavrin::DaemonWake::kStartWaitMs); });
        const QString lock = LaunchAgentLoader::PidFilePath(tavrin::LaunchControl::Label()) + QStringLiteral(".lock");
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(lock).path()));
        QVERIFY(TestFiles::Write(lock, QByteArray()));
        NamedHolder holder(lock, executable, firstArgument);
        QString why;
        QVERIFY2(holder.Ready(&why), qPrintable(why));

        const StartupRun outcome = StartupRun::Run(60000);
        QVERIFY(!outcome.proceeded);
        QCOMPARE(outcome.boxes.size(), 1);
        const QString box = outcome.boxes.first();
        const QString program = tavrin::OutsideText::Path(QFileInfo(holder.Executable()).canonicalFilePath());
        const QString named = QStringLiteral("tavrind's keeper cannot run: its lock %1 is held by process %2 of user id %3, running %4. That "
                                             "process is yours but is no keeper of tavrind. Quit it (kill %2), then choose Try Again.")
                                  .arg(tavrin::OutsideText::Visible(lock))
                                  .arg(holder.Pid())
                                  .arg(::geteuid())
                                  .arg(program);
        QVERIFY2(box.contains(named), qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("does not answer")), qPrintable(box));
        // Nothing of the name acts on the box or comes from the command line, and the box stays short.
        for (const QChar c : program)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x202A || c.unicode() > 0x202E), qPrintable(program));
        QVERIFY2(!box.contains(QString::fromUtf8(seen)), qPrintable(box));
        QVERIFY2(box.size() < 1000, qPrintable(box));
        // No keeper of ours was left to run beside it.
        QCOMPARE(LaunchAgentLoader::ProgramPid(tavrin::LaunchControl::Label()), 0);
    }

    // The keeper's lock held by a holder this start cannot see. In a sandbox or container (a pid
    // namespace of its own), that may be a keeper outside it, whose daemon may be kept off its port
    // by another user's program: the words say that the holder cannot be seen and what it may be,
    // never that the keeper cannot run, for it may well run there. Outside any, every keeper of
    // ours can be seen: the holder is another user's or closed to lookers, and the keeper cannot run.
    // Without /proc (a mount namespace whose /proc is an empty folder, as a container that mounts
    // none), no process can be seen, the user's own keeper (here the test, holding the lock) too:
    // the words never say that no process of the user's holds it, and the box says the lock once.
    void aKeeperLockHeldOutOfSightIsNamedAsWhatItMayBe_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("a start in a sandbox") << QStringLiteral("sandbox");
        QTest::newRow("a start in none") << QStringLiteral("none");
        QTest::newRow("a start without /proc") << QStringLiteral("no proc");
    }
    void aKeeperLockHeldOutOfSightIsNamedAsWhatItMayBe()
    {
        QFETCH(QString, start);
        const bool sandboxed = start == QLatin1String("sandbox");
        HidepidChild sandbox(::getuid(), false, true);
        if (sandboxed && !sandbox.Refusal().isEmpty())
            QSKIP(qPrintable(sandbox.Refusal()));
        if (start == QLatin1String("none") && tavrin::platform::ProcessFamily::InSandbox())
            QSKIP("this test runs in a sandbox or container of its own");
        TestHome home;
        const QString lock = LaunchAgentLoader::PidFilePath(tavrin::LaunchControl::Label()) + QStringLiteral(".lock");
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(lock).path()));
        QVERIFY(TestFiles::Write(lock, QByteArray()));
        const QString held = QStringLiteral("its lock %1 is held by a holder that cannot be seen from here.").arg(tavrin::OutsideText::Visible(lock));
        if (start == QLatin1String("none")) {
            // Another user's process, or (for a plain user, who has no other) one of ours closed to lookers.
            LockingProcess holder(lock, ::geteuid() == 0 ? LockingProcess::Kind::OtherUserLocks : LockingProcess::Kind::HiddenLocks);
            if (!holder.Refusal().isEmpty())
                QSKIP(qPrintable(holder.Refusal()));
            QString why;
            QVERIFY2(holder.Ready(&why), qPrintable(why));
            const QString said = DaemonStartWait::KeeperLockHeldText();
            QCOMPARE(said, QStringLiteral("tavrind's keeper cannot run: ") + held
                               + QStringLiteral(" No process of yours holds it: a process of another user does, or one that runs "
                                                "with rights of its own. Once it lets the lock go, choose Try Again."));
            return;
        }
        const int fd = ::open(QFile::encodeName(lock).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        const auto release = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);
        if (sandboxed) {
            const QByteArray said = sandbox.Run([] { return DaemonStartWait::KeeperLockHeldText().toUtf8(); });
            if (!sandbox.Refusal().isEmpty())
                QSKIP(qPrintable(sandbox.Refusal()));
            QVERIFY2(said.startsWith(QStringLiteral("tavrind's keeper cannot be seen from this start: ").toUtf8() + held.chopped(1).toUtf8()
                                     + ". That may be tavrind's keeper"),
                     said.constData());
            QVERIFY2(!said.contains("cannot run"), said.constData());
            return;
        }
        const auto withoutProc = []() -> QByteArray {
            if (::geteuid() != 0)
                return "a mount namespace of its own needs root";
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
                return QByteArray("no empty folder can be mounted at /proc here: ") + std::strerror(errno);
            return {};
        };
        QString refusal;
        const QByteArray said = ForkedPiece::Run(
            withoutProc, [] { return (DaemonStartWait::KeeperLockHeldText() + QLatin1Char('\n') + DaemonStartWait::Diagnose(0, 1000)).toUtf8(); },
            &refusal);
        if (!refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        const QByteArray text = said.left(said.indexOf('\n'));
        QVERIFY2(text.startsWith(QStringLiteral("tavrind's keeper cannot be seen from this start: ").toUtf8() + held.chopped(1).toUtf8()
                                 + ". That may be tavrind's keeper (no process can be seen here, as /proc cannot be read)"),
                 said.constData());
        QVERIFY2(!said.contains("No process of yours") && !said.contains("cannot run"), said.constData());
        QVERIFY2(said.mid(text.size() + 1).count(tavrin::OutsideText::Visible(lock).toUtf8()) == 1, said.constData());
    }

    // No keeper can take its lock (its folder cannot be written, or holds no further name, as a
    // read-only or full /tmp leaves it; the instance's lock was taken before): the keeper says so
    // in the daemon's error log and leaves. However long the wait's budget, the box gives the
    // keeper's reason within seconds and says what to do; not that the daemon does not answer.
    void aKeeperThatCannotRunIsNamed_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::newRow("a folder that cannot be written") << QStringLiteral("unwritable");
        QTest::newRow("no name left") << QStringLiteral("full");
    }

    void aKeeperThatCannotRunIsNamed()
    {
        QFETCH(QString, cause);
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        tavrin::DaemonWake::SetStartWaitForTests(600000);
        const auto restoreWait = qScopeGuard([] { tavrin::DaemonWake::SetStartWaitForTests(tavrin::DaemonWake::kStartWaitMs); });
        const QString folder = LaunchAgentLoader::StateFolder();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(folder));
        const QString kept = QDir(folder).filePath(QStringLiteral("kept"));
        const auto removeKept = qScopeGuard([&kept] { QFile::remove(kept); });
        std::optional<UnwritableFolder> unwritable;
        std::optional<FullTmpfs> full;
        QString noted;
        if (cause == QLatin1String("unwritable")) {
            // Not empty: the folder above is the user's own, so an empty one that cannot be written
            // is removed by the keeper that cannot lock in it, and made anew by the next start.
            QVERIFY(TestFiles::Write(kept, "kept"));
            unwritable.emplace(folder);
            if (!unwritable->ok())
                QSKIP(qPrintable(unwritable->why()));
            // The superuser writes into any folder by its mode alone: it is immutable then.
            noted = QString::fromLocal8Bit(std::strerror(::geteuid() == 0 ? EPERM : EACCES));
        } else {
            full.emplace(folder, 256, 16);
            if (!full->ok())
                QSKIP(qPrintable(full->why()));
            QVERIFY(full->FillNames());
            noted = QString::fromLocal8Bit(std::strerror(ENOSPC));
        }

        const StartupRun outcome = StartupRun::Run(60000);
        unwritable.reset();
        full.reset();
        QVERIFY(!outcome.proceeded);
        QCOMPARE(outcome.boxes.size(), 1);
        const QString box = outcome.boxes.first();
        const QString lock = LaunchAgentLoader::PidFilePath(tavrin::LaunchControl::Label()) + QStringLiteral(".lock");
        QVERIFY2(box.contains(QStringLiteral("The keeper of tavrind reports: \u2068cannot take the lock %1: %2\u2069. Once that is "
                                             "mended, choose Try Again.")
                                  .arg(lock, noted)),
                 qPrintable(box));
        QVERIFY2(!box.contains(QStringLiteral("does not answer")), qPrintable(box));
    }

    // A box over the start-up's wait: an older daemon is installed, and its agent cannot be
    // unloaded for the upgrade, which a box tells while the wait goes on behind it. While the box
    // is up the wait looks quickly for its first seconds only, then ever less often, within a few
    // looks once a second, one probe of the port a look at most; and the application's thread
    // idles: what it handles meanwhile comes from those looks and the wait window's tick once a
    // second, a few events each. The daemon that then answers is still seen.
    void aBoxOverTheWaitLeavesItIdle()
    {
        TestHome home;
        const auto restore = StartupRun::WithTheBundle();
        QVERIFY(TestFiles::Write(DaemonInstaller().DaemonTargetPath(),
                                 "#!/bin/sh\n[ \"$1\" = -version ] && echo 'tavrind v0.0.1'\n", true));
        tavrin::LaunchControl().CreatePlistFile();
        const quint16 port = closedPort();
        QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(port)));
        // Loading does nothing (no daemon comes up by itself); unloading fails.
        LaunchAgentLoader::SetHandlerForTests(
            [](const QString& verb, const QString&) { return verb == QLatin1String("unload") ? 1 : 0; });
        const auto loader = qScopeGuard([] { LaunchAgentLoader::SetHandlerForTests({}); });

        ScriptedAnswerer user;
        int looksToSlowest = -1;
        bool spacedByCost = false;
        int looks = 0;
        int probes = -1;
        ThreadEvents handled;
        user.Queue([&](QDialog& dialog) {
            const DaemonStartWait* wait = StartupWait::Wait();
            QVERIFY(wait && wait->IsWaiting());
            if (!QTest::qWaitFor([&] { return wait->PaceMs() >= DaemonStartWait::kSlowestCheckMs; }, 60000))
                return;
            looksToSlowest = wait->LooksMade();
            // A look that cost much (a loaded machine's scan of its processes) spaces the next out
            // at once, quick span or not: then only the pacing's upper bound is the point.
            spacedByCost = wait->LastLookCostUs() * DaemonStartWait::kCostFactor / 1000 >= DaemonStartWait::kSlowestCheckMs;
            const int from = wait->LooksMade();
            const int probesFrom = wait->ProbesMade();
            handled.Start(StartupWait::Window());
            QVERIFY(QTest::qWaitFor([&] { return wait->LooksMade() >= from + 3; }, 60000));
            handled.Stop();
            looks = wait->LooksMade() - from;
            probes = wait->ProbesMade() - probesFrom;
            ScriptedAnswerer::Click(QStringLiteral("OK"))(dialog);
        });
        bool proceeded = false;
        StartupWait::Run([&] { proceeded = true; });
        QTRY_COMPARE_WITH_TIMEOUT(user.dialogs.size(), 1, 20000);
        QVERIFY2(user.dialogs.first().labels.join(QLatin1Char(' ')).contains(QStringLiteral("The exit code is: 1")),
                 qPrintable(user.dialogs.first().labels.join(QLatin1Char(' '))));
        const int quickLooks = DaemonStartWait::QuickLooks(false);
        QVERIFY2((spacedByCost || looksToSlowest > quickLooks) && looksToSlowest > 0 && looksToSlowest <= quickLooks + 10,
                 qPrintable(QString::number(looksToSlowest)));
        QCOMPARE(looks, 3);
        QVERIFY2(probes >= 0 && probes <= looks, qPrintable(QString::number(probes)));
        // The window ticked meanwhile, and nothing else woke the thread beyond the events of each
        // look and each tick: a busy bar's animation, or anything else that runs many times a
        // second, brings many times more.
        QVERIFY2(handled.windowTicks() >= 1, qPrintable(handled.Summary()));
        QVERIFY2(handled.total() <= ThreadEvents::kPerLook * looks + ThreadEvents::kPerTick * handled.windowTicks(),
                 qPrintable(handled.Summary()));
        QVERIFY(!proceeded);

        QTcpServer daemon;
        QVERIFY2(daemon.listen(QHostAddress::LocalHost, port), qPrintable(daemon.errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(proceeded, 20000);
        QCOMPARE(user.dialogs.size(), 1);
    }

    // The box about a held port comes by itself, also long after start-up: a Return typed as it
    // appears tries again, and Quit is still there to be pressed. It says the start goes on by
    // itself: Escape or closing it only put it away, and only Quit quits.
    void thePortBoxGoesOnAtAReturn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<StartupWait::Choice>("choice");
        QTest::newRow("Return") << "Return" << StartupWait::Choice::TryAgain;
        QTest::newRow("Quit clicked") << "Quit" << StartupWait::Choice::Quit;
        QTest::newRow("Escape") << "Escape" << StartupWait::Choice::Gone;
        QTest::newRow("closed") << "close" << StartupWait::Choice::Gone;
    }

    void thePortBoxGoesOnAtAReturn()
    {
        QFETCH(QString, answer);
        QFETCH(StartupWait::Choice, choice);
        ScriptedAnswerer user;
        QString focused;
        bool focusedIsDefault = false;
        bool closed = false;
        user.Queue([&](QDialog& dialog) {
            if (auto* button = qobject_cast<QPushButton*>(dialog.focusWidget())) {
                focused = button->text();
                focusedIsDefault = button->isDefault();
            }
            if (answer == "Quit")
                ScriptedAnswerer::Click(QStringLiteral("Quit"))(dialog);
            else if (answer == "Return")
                ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
            else if (answer == "Escape")
                ScriptedAnswerer::Key(Qt::Key_Escape)(dialog);
            else
                dialog.close();
            closed = !dialog.isVisible();
        });
        QCOMPARE(StartupWait::AskAboutHeldPort(QStringLiteral("Port 8384 is taken.")), choice);
        QVERIFY(closed);
        QCOMPARE(focused, QStringLiteral("Try Again"));
        QVERIFY(focusedIsDefault);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Quit")));
    }

    // A start in a network of its own (a network namespace) reaches no port of the network where
    // the daemon listens: the wait's end says so, naming the keeper or daemon it sees running in
    // another network (the keeper runs outside), or the loopback that is down there (no keeper
    // to be seen), and what to do; never that tavrind does not answer.
    void aStartInANetworkOfItsOwnIsNamed_data()
    {
        QTest::addColumn<bool>("keeperRuns");
        QTest::newRow("its keeper runs outside") << true;
        QTest::newRow("no keeper, the loopback down") << false;
    }
    void aStartInANetworkOfItsOwnIsNamed()
    {
        QFETCH(bool, keeperRuns);
        if (OwnNetwork::Inside()) {
            const QString cause = DaemonStartWait::Diagnose(0, 1000);
            QVERIFY2(!cause.contains(QStringLiteral("does not answer")), qPrintable(cause));
            // The wait says so at its first look, not once its budget is spent.
            DaemonStartWait wait;
            QSignalSpy failed(&wait, &DaemonStartWait::failed);
            wait.Start();
            QVERIFY(failed.wait(DaemonStartWait::kBudgetMs * 2));
            QCOMPARE(wait.LooksMade(), 1);
            QVERIFY2(failed.first().first().toString().contains(QStringLiteral("This tavrin runs in a network of its own")),
                     qPrintable(failed.first().first().toString()));
            const QString loopbackDown = QStringLiteral("This tavrin runs in a network of its own (a network namespace) whose loopback "
                                                        "is down, so nothing can answer on tavrind's port there. Quit, and start "
                                                        "tavrin outside that namespace.");
            // A plain user's copy runs in a user namespace of its own too, from which the keeper
            // outside cannot be looked into: only the loopback tells.
            if (!keeperRuns || (::geteuid() != 0 && cause == loopbackDown)) {
                QCOMPARE(cause, loopbackDown);
                return;
            }
            const QStringList seen = qEnvironmentVariable("TST_SEEN").split(QLatin1Char(' '));
            const QString end = QStringLiteral(" runs in another network. Quit, and start tavrin in the network tavrind runs in "
                                               "(outside that namespace).");
            QVERIFY2(cause == QStringLiteral("This tavrin runs in a network of its own (a network namespace), from which tavrind's "
                                             "port cannot be reached: tavrind (process %1)").arg(seen.value(1)) + end
                         || cause == QStringLiteral("This tavrin runs in a network of its own (a network namespace), from which "
                                                    "tavrind's port cannot be reached: tavrind's keeper (process %1)").arg(seen.value(0)) + end,
                     qPrintable(cause));
            return;
        }
        if (const QString refusal = OwnNetwork::Refusal(); !refusal.isEmpty())
            QSKIP(qPrintable(refusal));
        TestHome home;
        const auto cleanUp = StartupRun::WithTheBundle();
        if (keeperRuns) {
            QVERIFY(StartupRun::Run(60000).proceeded);
            const QString label = tavrin::LaunchControl::Label();
            qputenv("TST_SEEN", QByteArray::number(LaunchAgentLoader::RunningPid(label)) + ' '
                                    + QByteArray::number(LaunchAgentLoader::ProgramPid(label)));
        } else {
            QVERIFY(TestFiles::Write(tavrin::DaemonConfigFile::Locate(), TestFiles::DaemonConfigWithPort(closedPort())));
        }
        QByteArray output;
        QVERIFY2(OwnNetwork::RunCurrentTest(output, true), output.constData());
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppShell app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestStartupWaitNamed test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupwaitnamed.moc"
