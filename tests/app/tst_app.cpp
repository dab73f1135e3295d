/*
 * Runs the real application shell in a test process and checks start-up, failure reports, message
 * boxes, quitting, signals, opened URLs, version texts and palette changes. Start-up is driven
 * through App::Hooks(), where stubEveryStep() replaces the steps with recorders that fill mSteps
 * and mostly write to the trace, so order can be read from both. Dialogs are answered by a
 * ScriptedAnswerer, and tests that need a running event loop put a LoopGuard beside it. Hooks,
 * log, trace and settings are shared global state, so init() and cleanup() reset the shell around
 * each test and data row.
 */
#include "app/ApplicationHooks.h"
#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "app/AppShell.h"
#include "base/BuildInfo.h"
#include "base/ExceptionReport.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/NilObjectException.h"
#include "platform/SpecialFolders.h"
#include "widgetkit/AlertWindow.h"
#include "widgetkit/DefaultButtonKeys.h"
#include "widgetkit/LoginErrorWindow.h"

#include "app/DeviceIDWindow.h"
#include "support/Contrast.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QClipboard>
#include <QFileOpenEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QProcess>
#include <QScopeGuard>
#include <stdexcept>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

#include <csignal>

using tavrin::LogLevels;

namespace {
// Returns the text of each trace line without the part before its first tab. A file that cannot be
// opened gives an empty list, while an empty file gives one empty string.
QStringList traceTexts()
{
    // Lines may still be held in memory, so they are written out before the file is read.
    tavrin::TraceLog::Flush();
    QFile file(tavrin::TraceLog::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    // Only the last line's own end is cut. Without this the split would add an empty entry, and a
    // deliberately empty trace line at the end could not be told from it.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList texts;
    // section() from field 1 keeps all that follows the first tab, later tabs included. A line
    // without a tab is kept whole, as in the later lines of a multi-line text.
    for (const QString& line : text.split(QLatin1Char('\n')))
        texts << (line.contains(QLatin1Char('\t')) ? line.section(QLatin1Char('\t'), 1) : line);
    return texts;
}

// Stops a test's event loop if the code under test never ends it.
struct LoopGuard {
    QTimer timer;
    // Make it before exec() and keep it in scope. Code 99 marks the timeout, so comparing the exit
    // code tells a hang from a proper end, and leaving the scope destroys the timer so that it
    // cannot end a later test's loop.
    explicit LoopGuard(int ms = 10000)
    {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        timer.start(ms);
    }
};
} // namespace

class TestApp : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;
    // The names of the steps in the order they ran. The hooks capture this object, so they write
    // to the list of the current test.
    QStringList mSteps;

    // Every hook records itself in mSteps and as a trace line, so the file shows the interleaving.
    void stubEveryStep()
    {
        tavrin::StartupHooks& hooks = App::Hooks();
        // Builds a recorder for one name. The brackets in the trace set a hook's own line apart
        // from the lines the start-up writes itself.
        auto step = [this](const QString& name) {
            return [this, name] {
                mSteps << name;
                App::tracelog(QLatin1Char('[') + name + QLatin1Char(']'));
            };
        };
        hooks.installTavrind = step("install");
        // This hook and the configuration one write no trace line, so they show up in mSteps
        // alone.
        hooks.enableLaunchAgent = [this](const QString& label) { mSteps << "load " + label; };
        hooks.addPartnerDevice = step("partner device");
        hooks.setApiPort = step("port");
        hooks.bindConfiguration = [this] {
            mSteps << "configuration";
            // Only an address to recognise later, not a Configuration. Nothing in a stubbed
            // start-up may read through it.
            return reinterpret_cast<tavrin::Configuration*>(this);
        };
        hooks.showLoginWindow = step("sign-in");
        hooks.bindActivity = step("activity");
        hooks.initialStatusCheck = step("status");
        hooks.initTimers = step("timers");
        hooks.showMainWindow = step("main window");
        hooks.finishPartnerSetup = step("partner check");
        hooks.showPartnerSetupWindow = step("partner window");
        hooks.requestRestart = step("restart");
    }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        AppShell::ResetForTests();
        mSteps.clear();
        // These four values are the opposite of what the start-up must set. Had they begun with
        // the final values, the checks after Event_Open() would prove nothing.
        tavrin::mSystemLoggingEnabled = false;
        tavrin::mDebuggingEnabled = false;
        tavrin::mHost.clear();
        tavrin::mSSL = true;
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        tavrin::mSystemLoggingEnabled = false;
        tavrin::mDebuggingEnabled = false;
        mHome.reset();
    }

    void startupRunsItsStepsInOrderWithItsTraceLines_data()
    {
        QTest::addColumn<bool>("partnerFolderExists");
        QTest::newRow("partner folder present") << true;
        QTest::newRow("partner folder missing") << false;
    }
    void startupRunsItsStepsInOrderWithItsTraceLines()
    {
        QFETCH(bool, partnerFolderExists);
        stubEveryStep();
        bool logBoundBeforeInstall = false;
        // Replaces the recorder to look at the state at that very moment: log, system logging and
        // tracing must be ready before the first step, or its messages would be lost.
        App::Hooks().installTavrind = [&] {
            logBoundBeforeInstall = App::logging != nullptr && tavrin::mSystemLoggingEnabled && App::tracingOn;
            mSteps << "install";
            App::tracelog(QStringLiteral("[install]"));
        };
        App::Hooks().finishPartnerSetup = [&] {
            mSteps << "partner check";
            // The result of the partner check decides the branch: false leads on to the partner
            // window and the restart, true ends the sequence.
            App::PartnerFolderExists = partnerFolderExists;
        };

        AppShell::instance()->Event_Open();

        QVERIFY(logBoundBeforeInstall);
        // The steps common to both rows. The order matters to the comparison, which covers the
        // whole list, so a step added to the start-up has to be added here.
        QStringList expectedSteps = {"install", "load com.tavrin.tavrind", "partner device", "port", "configuration",
                                     "sign-in", "activity", "status", "timers", "main window", "partner check"};
        const QString version = QStringLiteral("App.Open -  v2.0.0 (%1)")
                                    .arg(tavrin::BuildInfo::BuildDate().toString(QStringLiteral("yyMMdd")));
        // The empty string between the InitTimers line and [timers] is a trace line without text.
        // The launch agent and the configuration are missing because their stubs do not trace, the
        // partner check because its replacement above does not either.
        QStringList expectedTrace = {"[install]",       "[partner device]", "[port]", version, "[sign-in]",
                                     "login window closed", "[activity]", "App.Open -- initial tavrin.Status check",
                                     "[status]", "App.Open -- calling tavrin.InitTimers", "", "[timers]",
                                     "[main window]"};
        if (!partnerFolderExists) {
            expectedSteps << "partner window" << "restart";
            expectedTrace << "[partner window]" << "Restarting tavrind to load new config.xml with GlintWerk folder"
                          << "[restart]";
        }
        expectedTrace << "App.Open complete" << "";
        QCOMPARE(mSteps, expectedSteps);
        QCOMPARE(traceTexts(), expectedTrace);

        QVERIFY(tavrin::mSystemLoggingEnabled);
        QVERIFY(tavrin::mDebuggingEnabled);
        QCOMPARE(tavrin::mHost, QStringLiteral("127.0.0.1"));
        QVERIFY(!tavrin::mSSL);
        // The start-up must keep the pointer that the bindConfiguration hook returned, which is
        // this object's address.
        QCOMPARE(static_cast<void*>(App::config), static_cast<void*>(this));
        QVERIFY(App::LaunchTavrindTimer);
        QVERIFY(App::logging);
    }

    void signInFailuresAreTracedShownAndEndTheSequence_data()
    {
        QTest::addColumn<bool>("nilObject");
        QTest::addColumn<QStringList>("traces");
        QTest::addColumn<int>("boxes");
        // The absent object passes through two handlers, each with its own trace line and box,
        // hence two of both. Another failure meets only the second handler.
        QTest::newRow("absent object") << true
                                       << QStringList({"NilObjectException when trying to show CognitoLoginWindow",
                                                       "Execption when trying to show CognitoLoginWindow: no window"})
                                       << 2;
        QTest::newRow("other failure") << false
                                       << QStringList({"Execption when trying to show CognitoLoginWindow: no window"})
                                       << 1;
    }
    void signInFailuresAreTracedShownAndEndTheSequence()
    {
        QFETCH(bool, nilObject);
        QFETCH(QStringList, traces);
        QFETCH(int, boxes);
        stubEveryStep();
        App::Hooks().showLoginWindow = [nilObject] {
            if (nilObject)
                throw tavrin::NilObjectException(QStringLiteral("no window"));
            throw tavrin::IOException(QStringLiteral("no window"));
        };
        ScriptedAnswerer user;
        // Showing the failure does not swallow it: after the boxes it still leaves Event_Open() as
        // a RuntimeException, which stops the steps that follow.
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, AppShell::instance()->Event_Open());

        QCOMPARE(user.dialogs.size(), boxes);
        for (const auto& box : user.dialogs) {
            QCOMPARE(box.className, QStringLiteral("tavrin::LoginErrorWindow"));
            QCOMPARE(box.labels, QStringList({"Unable to log in to tavrin."}));
            QVERIFY(box.buttons.contains(QStringLiteral("Open Web Portal")));
        }
        const QStringList texts = traceTexts();
        // The + 2 steps over [port] and the version line after it. Since mid() runs to the end of
        // the list, the comparison also proves that nothing was traced after the failure.
        QCOMPARE(texts.mid(texts.indexOf(QStringLiteral("[port]")) + 2), traces);
        QVERIFY(!mSteps.contains(QStringLiteral("activity")));
    }

    void aFailingLoginErrorBoxIsTracedAndPassedOn()
    {
        // No start-up runs in this test, so log and trace are opened by hand. Without them there
        // would be no trace file to read.
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        ScriptedAnswerer user;
        // The exception comes out of the box while it is being shown, which stands for a box that
        // cannot be displayed.
        user.Queue([](QDialog&) { throw tavrin::RuntimeException(QStringLiteral("cannot show")); });
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException,
                                 tavrin::MessageBoxes::ShowLoginErrorAlert(QStringLiteral("Unable to log in to tavrin."), true));
        QCOMPARE(traceTexts(), QStringList({"Error showing Login Error Alert. cannot show"}));
    }

    void aFailureInATimerHandlerEndsInTheReportAndTheQuit_data()
    {
        QTest::addColumn<bool>("send");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Send") << true;
    }
    void aFailureInATimerHandlerEndsInTheReportAndTheQuit()
    {
        QFETCH(bool, send);
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        ScriptedAnswerer user;
        // The flags are set inside the dialogs and checked after the loop, because a failing check
        // inside a handler would leave only that handler.
        bool windowAfterWarning = false;
        bool tracedBeforeReport = false;
        user.Queue([&](QDialog& dialog) {
            // Read without flushing: the report itself must have put the trace on disk.
            QFile file(tavrin::TraceLog::FilePath());
            tracedBeforeReport = file.open(QIODevice::ReadOnly) && file.readAll().contains("just before the failure");
            ScriptedAnswerer::Click(QStringLiteral("OK"))(dialog);
        });
        user.Queue([&](QDialog& dialog) {
            // Two recorded dialogs at this point mean that the warning had already been shown when
            // the report window opened.
            windowAfterWarning = user.dialogs.size() == 2;
            ScriptedAnswerer::Click(send ? QStringLiteral("Send") : QStringLiteral("Cancel"))(dialog);
        });

        LoopGuard guard;
        QTimer failing;
        failing.setSingleShot(true);
        // The exception is thrown from within the event loop, with no caller of the test's own to
        // catch it. The application has to turn it into the report and then a quit.
        connect(&failing, &QTimer::timeout, [] {
            App::tracelog(QStringLiteral("just before the failure"));
            throw tavrin::IOException(QStringLiteral("disk gone"));
        });
        failing.start(0);
        const int exitCode = QCoreApplication::exec();

        // Zero shows that the quit was an orderly one and not the guard's 99.
        QCOMPARE(exitCode, 0);
        QVERIFY(App::IsClosing);
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(user.dialogs[0].className, QStringLiteral("tavrin::AlertWindow"));
        QCOMPARE(user.dialogs[0].labels,
                 QStringList({"An unexpected error occurred. The application must shut down."}));
        QCOMPARE(user.dialogs[1].className, QStringLiteral("tavrin::ExceptionWindow"));
        QVERIFY(windowAfterWarning);
        QVERIFY(tracedBeforeReport);

        const tavrin::LogEntry entry = App::logging->Entries().last();
        QCOMPARE(entry.mSeverity, LogLevels::CRITICAL);
        // The report carries what the failure said, not only its class.
        QCOMPARE(entry.mMessage, QStringLiteral("Unhandled Exception forced application to quit.\n"
                                                "Exception Type: tavrin::IOException\n"
                                                "Message: disk gone\n\n"
                                                "----- Call Stack -----\n\n"));
        // Cancel still logs and quits, as checked above, but must not open a mail.
        if (!send) {
            QVERIFY(user.urls.isEmpty());
            return;
        }
        QCOMPARE(user.urls.size(), 1);
        const QUrl mail = user.urls.first();
        QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
        // In a mailto address the path holds the recipients, while subject and body are query
        // items.
        QCOMPARE(mail.path(), App::reportAddresses());
        const QUrlQuery query(mail);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded),
                 "Exception Report - tavrin::IOException - " + QDate::currentDate().toString("yyyy-MM-dd"));
        const QString body = query.queryItemValue("body", QUrl::FullyDecoded);
        QVERIFY(body.startsWith(QStringLiteral("Time: ")));
        // The mail's body is the time and system header followed by the very text that went to the
        // log, so the two can be compared.
        QVERIFY(body.endsWith(entry.mMessage));
    }

    // A damaged config.xml met by the partner check: one box that names the file, Quit offered,
    // and neither the partner window nor a restart (which would have the daemon load the file).
    void aDamagedConfigInThePartnerCheckIsExplainedOnce_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Continue") << QStringLiteral("Continue");
        QTest::newRow("Quit") << QStringLiteral("Quit");
    }
    void aDamagedConfigInThePartnerCheckIsExplainedOnce()
    {
        QFETCH(QString, answer);
        stubEveryStep();
        const QString cause = QStringLiteral("The daemon's configuration file /x/config.xml cannot be read: "
                                             "The XML text is not well-formed: premature end (line 9, column 1)");
        App::Hooks().finishPartnerSetup = [&] {
            mSteps << "partner check";
            // The hook throws where the real check would on an unreadable file, after the main
            // window step has already run.
            throw tavrin::RuntimeException(cause);
        };
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Click(answer));
        // Unlike a failed sign-in, this failure is dealt with inside Event_Open(), which returns
        // normally. An exception here would fail the test.
        AppShell::instance()->Event_Open();
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY2(user.dialogs.first().labels.join(' ').contains(cause), qPrintable(user.dialogs.first().labels.join(' ')));
        QVERIFY(user.dialogs.first().buttons.contains(QStringLiteral("Quit")));
        QVERIFY(!mSteps.contains(QStringLiteral("partner window")));
        QVERIFY(!mSteps.contains(QStringLiteral("restart")));
        // Continue leaves the application running, and only Quit sets the closing flag.
        QCOMPARE(App::IsClosing, answer == QLatin1String("Quit"));
    }

    // A profile the application cannot write: one box that names the folder and the cause, the
    // same text on stderr, nothing of the daemon started, and a non-zero exit. The trace, which
    // the application can do without, does not count.
    void aProfileThatCannotBeWrittenIsExplainedAndEndsTheStart_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("cause");
        QTest::newRow("a file where the profile belongs") << QStringLiteral("file") << QStringLiteral("is not a folder");
        QTest::newRow("read-only file system") << QStringLiteral("ro") << QStringLiteral("Read-only file system");
        QTest::newRow("full disk") << QStringLiteral("full") << QStringLiteral("No space left on device");
    }
    void aProfileThatCannotBeWrittenIsExplainedAndEndsTheStart()
    {
        QFETCH(QString, fault);
        QFETCH(QString, cause);
        const QString library = tavrin::platform::SpecialFolders::Library();
        // Only the parent folder is made, because what belongs at the library path itself differs
        // between the faults.
        QVERIFY(QDir().mkpath(QFileInfo(library).path()));
        bool mounted = false;
        // QSKIP and failing checks return early, so the unmount hangs on the scope. It runs before
        // cleanup() drops the home folder that contains the mount point, and -l detaches even
        // while a file there is still open.
        const auto unmount = qScopeGuard([&] {
            if (mounted)
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), library});
        });
        if (fault == QLatin1String("file")) {
            QFile blocker(library);
            // Opening for writing creates an empty file under the folder's own name, so no folder
            // can be made there.
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            // A small file system of its own, where the system lets a test make one.
            QVERIFY(QDir().mkpath(library));
            const QString options = fault == QLatin1String("ro") ? QStringLiteral("ro,size=64k") : QStringLiteral("size=64k");
            mounted = QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", options, "tmpfs", library}) == 0;
            if (!mounted)
                QSKIP("no small file system can be mounted here");
            if (fault == QLatin1String("full")) {
                QFile filler(QDir(library).filePath(QStringLiteral("filler")));
                // Unbuffered, so that write() reports the full disk itself. With a buffer the data
                // would first be accepted into memory.
                QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
                // Each pass takes 4096 bytes, so at most 16 of them fit into 64 KiB. The first
                // write that stores nothing ends the loop.
                while (filler.write(QByteArray(4096, 'x')) > 0) {
                }
            }
        }
        stubEveryStep();
        std::function<void()> proceed;
        // Stores the continuation without calling it. If the start-up got this far, "daemon step"
        // would appear in mSteps, which must stay empty.
        App::Hooks().startDaemon = [&](std::function<void()> next) {
            mSteps << "daemon step";
            proceed = std::move(next);
        };
        ScriptedAnswerer user;
        LoopGuard guard;
        // Started from inside the loop, since exit() has no effect before exec() is running and
        // the exit code would be lost.
        QTimer::singleShot(0, [] { AppShell::instance()->Event_Open(); });
        const int exitCode = QCoreApplication::exec();

        // Zero would report success to whoever started the application, and 99 would mean that it
        // had to be stopped by the guard.
        QVERIFY(exitCode != 0 && exitCode != 99);
        QVERIFY(mSteps.isEmpty());
        QCOMPARE(user.dialogs.size(), 1);
        const QString text = user.dialogs.first().labels.join(' ');
        const QString support = QDir(tavrin::platform::SpecialFolders::ApplicationSupport()).filePath(App::supportFolderName());
        // The path is wrapped in the Unicode isolate characters U+2068 and U+2069, so that its
        // writing direction cannot disturb the sentence around it. The test has to look for them
        // as part of the text.
        QVERIFY2(text.contains(QStringLiteral("\"\u2068") + support + QStringLiteral("\u2069\"")) && text.contains(cause), qPrintable(text));
    }

    // Ctrl-C, a termination request or a hang-up while start-up waits in a modal window (the
    // sign-in, the partner set-up) ends the application as a confirmed quit does: the window's
    // loop ends, nothing later in the start-up runs, and the exit status names the signal.
    void aStopSignalEndsTheStartUpWhereverItWaits_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::addColumn<QString>("waitingStep");
        QTest::addColumn<QString>("nextStep");
        QTest::newRow("Ctrl-C during sign-in") << int(SIGINT) << QStringLiteral("sign-in") << QStringLiteral("activity");
        QTest::newRow("SIGTERM during sign-in") << int(SIGTERM) << QStringLiteral("sign-in") << QStringLiteral("activity");
        QTest::newRow("hang-up during sign-in") << int(SIGHUP) << QStringLiteral("sign-in") << QStringLiteral("activity");
        QTest::newRow("hang-up in the partner set-up") << int(SIGHUP) << QStringLiteral("partner window")
                                                       << QStringLiteral("restart");
        QTest::newRow("Ctrl-C in the partner set-up") << int(SIGINT) << QStringLiteral("partner window")
                                                      << QStringLiteral("restart");
    }
    void aStopSignalEndsTheStartUpWhereverItWaits()
    {
        QFETCH(int, signalNumber);
        QFETCH(QString, waitingStep);
        QFETCH(QString, nextStep);
        stubEveryStep();
        // Must come before raise(): the default action of each of these three signals is to end
        // the process, and the test run with it.
        tavrin::EndOnStopSignals();
        // Waits as a modal window does, in a loop of its own, until something ends it.
        auto modal = [this, signalNumber](const QString& name) {
            return [this, signalNumber, name] {
                mSteps << name;
                QEventLoop loop;
                // The zero timer fires only once the inner loop is running, so the signal arrives
                // while the step is truly waiting.
                QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
                loop.exec(QEventLoop::DialogExec);
            };
        };
        // Just the waiting step blocks. The other stubs return at once, so the start-up reaches it
        // without help.
        if (waitingStep == QLatin1String("sign-in"))
            App::Hooks().showLoginWindow = modal(waitingStep);
        else
            App::Hooks().showPartnerSetupWindow = modal(waitingStep);
        LoopGuard guard;
        QTimer::singleShot(0, [] { AppShell::instance()->Event_Open(); });
        const int exitCode = QCoreApplication::exec();

        // The shell convention of 128 plus the signal number: SIGHUP (1) gives 129, SIGINT (2)
        // gives 130 and SIGTERM (15) gives 143.
        QCOMPARE(exitCode, 128 + signalNumber);
        QVERIFY(App::IsClosing);
        QVERIFY(mSteps.contains(waitingStep));
        // The inner loop returns into the start-up code, which must then notice the closing and
        // not go on to the next step.
        QVERIFY2(!mSteps.contains(nextStep), qPrintable(mSteps.join(", ")));
        QVERIFY(!tavrin::TraceLog::IsOpen());
    }

    // With a daemon step the rest of the start-up waits for it, and the loop runs meanwhile.
    void theStartUpGoesOnOnceTheDaemonStepSaysSo()
    {
        stubEveryStep();
        std::function<void()> proceed;
        App::Hooks().startDaemon = [&](std::function<void()> next) {
            mSteps << "daemon step";
            proceed = std::move(next);
        };
        // Returns while the start-up is only half done. The rest lives in the stored continuation,
        // and nothing after the daemon step may have run yet.
        AppShell::instance()->Event_Open();
        QCOMPARE(mSteps, QStringList{"daemon step"});
        QVERIFY(proceed);
        proceed();
        // The step after the daemon is the partner device: with a startDaemon hook neither
        // "install" nor "load" is recorded.
        QCOMPARE(mSteps.mid(0, 3), (QStringList{"daemon step", "partner device", "port"}));
        // The stubbed partner check leaves App::PartnerFolderExists as it was, so the sequence
        // takes the branch that ends in the restart.
        QCOMPARE(mSteps.last(), QStringLiteral("restart"));
    }

    // The start-up installs the Return key filter, once, for every window: Return presses the
    // button that has the focus, and a dialog's default follows the focus, also where the window
    // made a button not auto-default. The device ID window opens on OK; Tab, Return copies.
    void returnPressesTheFocusedButtonInEveryWindow()
    {
        QVERIFY(tavrin::DefaultButtonKeys::IsInstalled());
        QDialog dialog;
        auto* save = new QPushButton(QStringLiteral("Save"), &dialog);
        save->setDefault(true);
        auto* remove = new QPushButton(QStringLiteral("Remove"), &dialog);
        // Qt by itself moves the default only to auto-default buttons. With this turned off, the
        // checks below can pass only through the key filter.
        remove->setAutoDefault(false);
        remove->move(0, 40);
        QSignalSpy saves(save, &QPushButton::clicked);
        QSignalSpy removals(remove, &QPushButton::clicked);
        dialog.show();
        // Keyboard focus belongs to the active window, so the focus change has to wait for the
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        remove->setFocus(Qt::TabFocusReason);
        QVERIFY(remove->isDefault());
        QVERIFY(!save->isDefault());
        QTest::keyClick(remove, Qt::Key_Return);
        QCOMPARE(removals.size(), 1);
        // Save was the default at first. A click on it would mean that Return still went to the
        // old default button.
        QCOMPARE(saves.size(), 0);

        tavrin::mMyID = QStringLiteral("MFZWI3D-BONSGYC-YLTMRWG-C43ENR5-QXGZDMM-FZWI3DP-BONSGYY-LTMRWAD");
        // Cleared first, so that the ID found there later must come from this window.
        QGuiApplication::clipboard()->clear();
        DeviceIDWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(window.focusWidget(), window.okButton);
        QTest::keyClick(window.okButton, Qt::Key_Tab);
        QCOMPARE(window.focusWidget(), window.CopyButton);
        QVERIFY(window.CopyButton->isDefault());
        QTest::keyClick(window.CopyButton, Qt::Key_Return);
        // Copying must not close the window. Return on OK does that, at the end of the test.
        QVERIFY(window.isVisible());
        QCOMPARE(QGuiApplication::clipboard()->text(), tavrin::mMyID);
        // One more Tab leaves the Copy button, and Return on the widget that then has the focus
        // closes the window.
        QTest::keyClick(window.CopyButton, Qt::Key_Tab);
        QTest::keyClick(window.focusWidget(), Qt::Key_Return);
        QVERIFY(!window.isVisible());
    }

    // A box like one still open is not shown again on top of it; another kind is.
    void oneBoxOfAKindAtATime()
    {
        App::initLogging();
        ScriptedAnswerer user;
        // The answer runs while the first box is open. Of the two calls inside it the first
        // repeats that box's text and is dropped, while the second opens a box of its own.
        user.Queue([&](QDialog& dialog) {
            tavrin::MessageBoxes::ShowStop(QStringLiteral("Could not connect to tavrind: Connection refused (1)"));
            tavrin::MessageBoxes::ShowStop(QStringLiteral("Something else"));
            ScriptedAnswerer::Click(QStringLiteral("OK"))(dialog);
        });
        tavrin::MessageBoxes::ShowStop(QStringLiteral("Could not connect to tavrind: Connection refused (1)"));
        // The outer box is entry 0 and "Something else" entry 1. A repeated box would have made
        // three.
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(user.dialogs[1].labels, QStringList{"Something else"});
        // Once it is closed, it may come again.
        tavrin::MessageBoxes::ShowStop(QStringLiteral("Could not connect to tavrind: Connection refused (1)"));
        QCOMPARE(user.dialogs.size(), 3);
        // A kind of the caller's: one box, whatever each one says.
        user.Queue([&](QDialog& dialog) {
            // Here the kind "post failed" decides and not the text, so this call shows nothing
            // although its text is new.
            tavrin::MessageBoxes::ShowAlertOfKind(QStringLiteral("post failed"), tavrin::AlertType::Stop, QStringLiteral("second text"));
            ScriptedAnswerer::Click(QStringLiteral("OK"))(dialog);
        });
        tavrin::MessageBoxes::ShowAlertOfKind(QStringLiteral("post failed"), tavrin::AlertType::Stop, QStringLiteral("first text"));
        // Three from before plus the box with the first text.
        QCOMPARE(user.dialogs.size(), 4);
    }

    void theReportMailCannotGainRecipientsOrFields()
    {
        // Each of these characters has a meaning in a URL: & and = would start another field, # a
        // fragment and ? a query. Left unescaped, the name could add a cc or bcc recipient.
        const QString className = QStringLiteral("Odd&cc=thief@evil.example#x?bcc=y");
        const QString body = QStringLiteral("line 1 & more\nline 2 #frag ?q=+% done");
        const QUrl url = tavrin::ExceptionReport::MailUrl(QStringLiteral("a@tavrin.app; b@tavrin.app"), className,
                                                          body, QDate(2021, 10, 10));
        const QString encoded = url.toString(QUrl::FullyEncoded);
        // A bare # would cut off the rest of the mail, and raw blanks or line ends do not belong
        // in a URL.
        QVERIFY2(!encoded.contains(QLatin1Char('#')) && !encoded.contains(QLatin1Char(' '))
                     && !encoded.contains(QLatin1Char('\n')),
                 qPrintable(encoded));
        // Parsed again from the encoded text, as a mail program receives it, and not from the QUrl
        // object that made it.
        const QUrlQuery query{QUrl(encoded)};
        // Subject and body alone. An "&cc=" that broke out of the subject would count as a third
        // item.
        QCOMPARE(query.queryItems().size(), 2);
        QCOMPARE(query.queryItemValue("subject", QUrl::FullyDecoded),
                 "Exception Report - " + className + " - 2021-10-10");
        // The + and the % in the body are the delicate ones: + is often read as a blank, and %
        // starts an escape.
        QCOMPARE(query.queryItemValue("body", QUrl::FullyDecoded), body);
        QCOMPARE(QUrl(encoded).path(), QStringLiteral("a@tavrin.app; b@tavrin.app"));
    }

    void reportTexts()
    {
        // Without a message the "Message:" line is left out altogether, and the frames follow the
        // heading one to a line.
        QCOMPARE(tavrin::ExceptionReport::CrashText(QStringLiteral("T"), {"f1", "f2"}),
                 QStringLiteral("Unhandled Exception forced application to quit.\nException Type: T\n\n"
                                "----- Call Stack -----\n\nf1\nf2"));
        // The path is put in brackets after the message. The error number 28 is given to the
        // exception but does not appear in the text.
        QCOMPARE(tavrin::ExceptionReport::Message(tavrin::IOException(QStringLiteral("No space left"), 28,
                                                                      QStringLiteral("/x/config.xml"))),
                 QStringLiteral("No space left (/x/config.xml)"));
        QCOMPARE(tavrin::ExceptionReport::Message(std::runtime_error("plain")), QStringLiteral("plain"));
        const QStringList header = tavrin::ExceptionReport::Header(QDateTime(QDate(2021, 12, 11), QTime(16, 5, 2)))
                                       .split(QLatin1Char('\n'));
        // Three lines of content and an empty fourth entry, since the header ends with a line
        // break. That break lets the crash text start on a line of its own.
        QCOMPARE(header.size(), 4);
        QCOMPARE(header[0], QStringLiteral("Time: 2021-12-11 16:05:02"));
        QVERIFY(header[1].startsWith(QStringLiteral("Build: 2.0.0.598  (Build Date: ")));
        // The build date varies from build to build, so its shape is checked and not its value.
        QVERIFY(QRegularExpression(QStringLiteral("\\(Build Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\)$"))
                    .match(header[1])
                    .hasMatch());
        QVERIFY(header[2].startsWith(QStringLiteral("System: ")));
        QVERIFY(header[2].endsWith(QStringLiteral(" (CPU: %1)").arg(QSysInfo::WordSize)));
        QCOMPARE(header[3], QString());
    }

    void aDeclinedQuitLeavesEverythingRunningAndAConfirmedOneCloses()
    {
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        int asked = 0;
        // The count goes up before it is compared: 1 > 1 is false and declines the first quit, 2 >
        // 1 is true and confirms the second.
        App::Hooks().confirmQuit = [&] { return ++asked > 1; };
        // Begins with the failing value. If the first quit ended the loop in spite of the refusal,
        // the second timer would not run and the flag would stay true.
        bool closingAfterDecline = true;
        LoopGuard guard;
        QTimer::singleShot(0, [] { QCoreApplication::quit(); });
        QTimer::singleShot(20, [&] {
            closingAfterDecline = App::IsClosing;
            QCoreApplication::quit();
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        // One question for each quit, so neither was passed over or asked twice.
        QCOMPARE(asked, 2);
        QVERIFY(!closingAfterDecline);
        QVERIFY(App::IsClosing);
        // The close step has closed the trace file.
        QVERIFY(!tavrin::TraceLog::IsOpen());
    }

    void closingThePlaceholderWindowQuitsTheApplication()
    {
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
        // main() turns this off for the other tests, because a dialog that closes would end their
        // loops. Here that very behaviour is wanted.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        LoopGuard guard;
        QTimer::singleShot(0, [] { AppShell::ShowMainWindow(); });
        QTimer::singleShot(20, [] {
            // Told apart by its title, since the application's list of top-level widgets may hold
            // others.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible() && window->windowTitle() == QStringLiteral("tavrin"))
                    window->close();
            }
        });
        const int exitCode = QCoreApplication::exec();
        // Put back before the checks, which return early when they fail and would leave the
        // setting on for later tests.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QCOMPARE(exitCode, 0);
        QVERIFY(App::IsClosing);
        QVERIFY(!tavrin::TraceLog::IsOpen());
    }

    void gurlShowsTheDecodedUrlAsPlainText_data()
    {
        QTest::addColumn<QString>("classCode");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handled");
        QTest::addColumn<QString>("shown");
        // Shows the decoding: %20 becomes a blank and %2F a slash.
        QTest::newRow("escaped blank and slash") << "GURL" << "tavrin://open%20this%2Fpath" << true
                                                 << "tavrin://open this/path";
        // The decoded text looks like HTML. As plain text it must appear with its tags, not as a
        // bold word.
        QTest::newRow("markup stays text") << "GURL" << "x:%3Cb%3Ebold%3C%2Fb%3E" << true << "x:<b>bold</b>";
        QTest::newRow("other class") << "aevt" << "tavrin://x" << false << "";
    }
    void gurlShowsTheDecodedUrlAsPlainText()
    {
        QFETCH(QString, classCode);
        QFETCH(QString, url);
        QFETCH(bool, handled);
        QFETCH(QString, shown);
        ScriptedAnswerer user;
        // Begins with the value that would be wrong, so the last check passes only if the box was
        // really seen and set to plain text.
        Qt::TextFormat format = Qt::RichText;
        user.Queue([&](QDialog& dialog) {
            // The cast is unchecked, so the URL has to be shown in a QMessageBox.
            format = static_cast<QMessageBox&>(dialog).textFormat();
            ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
        });
        QCOMPARE(AppShell::Event_HandleAppleEvent(classCode, url), handled);
        // An event of another class is left to others: the call returns false and opens no box.
        if (!handled) {
            QVERIFY(user.dialogs.isEmpty());
            return;
        }
        QCOMPARE(user.dialogs.size(), 1);
        // Set apart from any text around it.
        QVERIFY(user.dialogs.first().labels.contains(QChar(0x2068) + shown + QChar(0x2069)));
        QCOMPARE(format, Qt::PlainText);
    }

    void aUrlOpenedWithTheApplicationIsShown()
    {
        ScriptedAnswerer user;
        // Qt sends this event to the application object when macOS hands it a URL. Here it is sent
        // by hand, and the box shows %20 as a blank.
        QFileOpenEvent event(QUrl(QStringLiteral("tavrin://invite/a%20b")));
        QCoreApplication::sendEvent(AppShell::instance(), &event);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs.first().labels.contains(QStringLiteral("\u2068tavrin://invite/a b\u2069")));
    }

    void theLaunchAgentIsLoadedAtOnceAndByOneRepeatingTimer()
    {
        int loads = 0;
        App::Hooks().enableLaunchAgent = [&](const QString& label) {
            QCOMPARE(label, QStringLiteral("com.tavrin.tavrind"));
            // Only the second load fails, and the count goes up before the throw, so the failed
            // attempt is counted too.
            if (++loads == 2)
                throw tavrin::IOException(QStringLiteral("launchctl failed"));
        };
        AppShell::LaunchTavrind();
        QCOMPARE(loads, 1);
        // Kept to compare with later: further calls must reuse this timer. A new one for each call
        // would load the agent ever more often.
        QTimer* timer = App::LaunchTavrindTimer;
        QVERIFY(timer && timer->isActive() && !timer->isSingleShot());
        // In milliseconds, so one load a minute.
        QCOMPARE(timer->interval(), 60000);
        AppShell::LaunchTavrind(); // the failing load is dropped
        // Reaching this line shows that the exception from the failed load did not leave
        // LaunchTavrind().
        QCOMPARE(loads, 2);
        QCOMPARE(App::LaunchTavrindTimer, timer);

        // Every tick loads again, also once a quit has been requested.
        App::Event_CancelClose();
        // Shortens the wait from a minute to a millisecond. The count stands at 2, so reaching 4
        // takes at least two ticks.
        timer->setInterval(1);
        QTRY_VERIFY(loads >= 4);
        QCOMPARE(App::LaunchTavrindTimer, timer);
    }

    void versionTexts()
    {
        QCOMPARE(App::fullVersionString(), QStringLiteral("2.0.0"));
        // With 0 as the first argument the build number 598 is appended as a fourth part, with 2
        // it is left off.
        QCOMPARE(App::fullVersionString(0, 598), QStringLiteral("2.0.0.598"));
        QCOMPARE(App::fullVersionString(2, 598), QStringLiteral("2.0.0"));
        QCOMPARE(App::BuildDateShortText(QDateTime(QDate(2021, 10, 10), QTime(9, 0))), QStringLiteral("211010"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("2.0.0"));
    }

    void supportFolderIsMadeWhenMissingAndEmptyWhenItCannotBe()
    {
        const QString folder = App::supportFolder();
        QVERIFY(folder.endsWith(QStringLiteral("/com.tavrin.tavrind")));
        // The path alone is not enough: the call must also have made the folder, which the fresh
        // home did not have.
        QVERIFY(QDir(folder).exists());

        // A file where the application-support folder should be.
        const QString support = tavrin::platform::SpecialFolders::ApplicationSupport();
        // The folder must go completely before a file can take its name.
        QVERIFY(QDir(support).removeRecursively());
        QFile blocker(support);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(App::supportFolder(), QString());
        // Asked again, the answer stays empty. A failed attempt must not leave a path behind that
        // the next call would return.
        QCOMPARE(App::supportFolder(), QString());
    }

    // The device ID is black where black can be read; on a dark palette it takes the palette's
    // text colour, before the window opens and when the palette changes while it is open.
    void deviceIDStaysLegible_data()
    {
        QTest::addColumn<QColor>("window");
        QTest::addColumn<QColor>("text");
        QTest::addColumn<bool>("black");
        QTest::newRow("light palette") << QColor(240, 240, 240) << QColor(0, 0, 0) << true;
        QTest::newRow("dark palette") << QColor(45, 45, 45) << QColor(230, 230, 230) << false;
    }
    void deviceIDStaysLegible()
    {
        QFETCH(QColor, window);
        QFETCH(QColor, text);
        QFETCH(bool, black);
        const QPalette original = QGuiApplication::palette();
        // The palette belongs to the whole application, so it is put back on scope exit, also when
        // a check below returns early.
        const auto restore = qScopeGuard([&original] { QApplication::setPalette(original); });
        const auto legible = [](const DeviceIDWindow& shown) {
            return Contrast::Ratio(shown.idLabel->palette().color(QPalette::WindowText),
                                   shown.palette().color(QPalette::Window));
        };
        QPalette palette = original;
        palette.setColor(QPalette::Window, window);
        palette.setColor(QPalette::WindowText, text);
        // Set before the window is made, so the first check covers the colour chosen at
        // construction.
        QApplication::setPalette(palette);
        DeviceIDWindow shown;
        // By the WCAG formula black on the dark grey 45 reaches only about 1.5:1, while the light
        // text 230 reaches about 11:1. On the light grey 240 black is at about 18:1 and can stay.
        QVERIFY2(legible(shown) >= 4.5, qPrintable(QString::number(legible(shown))));
        QCOMPARE(shown.idLabel->palette().color(QPalette::WindowText) == QColor(0, 0, 0), black);

        // The other appearance while the window exists.
        QPalette other = original;
        // Each row switches to the opposite palette, so the change is tested from light to dark
        // and from dark to light.
        other.setColor(QPalette::Window, black ? QColor(45, 45, 45) : QColor(240, 240, 240));
        other.setColor(QPalette::WindowText, black ? QColor(230, 230, 230) : QColor(0, 0, 0));
        QApplication::setPalette(other);
        // The open window learns of the new palette through events, so the check is repeated until
        // it has adapted.
        QTRY_VERIFY2(legible(shown) >= 4.5, qPrintable(QString::number(legible(shown))));
    }

    void darkModeFollowsThePalette()
    {
        const QPalette original = QGuiApplication::palette();
        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(30, 30, 30));
        // Only the window colour differs between the two palettes, so the dark mode flag has to
        // follow from that colour.
        QApplication::setPalette(dark);
        QTRY_VERIFY(App::InDarkMode);
        QPalette light = original;
        light.setColor(QPalette::Window, QColor(240, 240, 240));
        QApplication::setPalette(light);
        // Going back to light as well shows that the flag is not merely set once.
        QTRY_VERIFY(!App::InDarkMode);
        QApplication::setPalette(original);
    }
};

int main(int argc, char** argv)
{
    // Without a display the tests run on Qt's offscreen platform, while a platform chosen by the
    // caller is kept. It must be set before the application object is made, which loads the
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests use AppShell::instance() and its handling of exceptions and quits, so the usual
    // QTEST_MAIN with a plain QApplication would not do.
    AppShell app(argc, argv);
    // Otherwise closing the last dialog of a test could end its event loop early.
    app.setQuitOnLastWindowClosed(false);
    TestApp test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app.moc"
