// A second start of the application for the same profile brings the running one forward: the
// window the user deals with is restored when minimised, raised and activated; an open question
// comes forward over the windows it stands over, restored too.
#include "app/AppShell.h"
#include "app/InstanceHandOver.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMainWindow>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

Q_DECLARE_METATYPE(Qt::WindowStates)

namespace {
QString appProgram()
{
    return QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin"));
}

// Starts this program again as a start of the application (a start hands over to nothing but its
// very program): it hands over to the running instance (whose hand-overs handedOver counts) and
// ends with 0. The start is ended should it still run when the test goes on.
void HandsOver(QProcess& second, QSignalSpy& handedOver)
{
    InstanceStarts::StartOwn(second, {});
    const auto stop = qScopeGuard([&second] {
        second.kill();
        second.waitForFinished();
    });
    QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
    // It ends once it has handed over; the running instance takes the hand-over on its own event
    // loop, which may come after that end is seen.
    QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 20000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QTRY_COMPARE(handedOver.size(), 1);
}

} // namespace

class TestInstanceHandOver : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AppShell::ResetForTests(); }

    // A start hands over to this instance: the window the user deals with comes forward.
    void aSecondStartBringsTheWindowForward_data()
    {
        QTest::addColumn<Qt::WindowStates>("before");   // the main window's state
        QTest::addColumn<QString>("question");          // "", or a question window over it: "open", "minimised"
        QTest::addColumn<Qt::WindowStates>("after");
        // Whether the profile was put back from a copy meanwhile, as a backup tool's restore does.
        QTest::addColumn<bool>("restored");
        const Qt::WindowStates minimised(Qt::WindowMinimized);
        const Qt::WindowStates minimisedFromMaximised(Qt::WindowMinimized | Qt::WindowMaximized);
        const Qt::WindowStates normal(Qt::WindowNoState);
        const Qt::WindowStates maximised(Qt::WindowMaximized);
        QTest::newRow("minimised") << minimised << "" << normal << false;
        QTest::newRow("minimised from maximised") << minimisedFromMaximised << "" << maximised << false;
        QTest::newRow("behind another window") << normal << "" << normal << false;
        // The question comes forward, and the window it asks about comes back under it.
        QTest::newRow("minimised under a question") << minimised << "open" << normal << false;
        QTest::newRow("minimised from maximised under a question") << minimisedFromMaximised << "open" << maximised << false;
        QTest::newRow("behind another window under a question") << normal << "open" << normal << false;
        // A window manager minimises a window's dialogs with it.
        QTest::newRow("minimised with its question") << minimised << "minimised" << normal << false;
        // The copy's lock is nobody's and its socket dead: the running one puts its own back.
        QTest::newRow("minimised, profile restored from a copy") << minimised << "" << normal << true;
    }
    void aSecondStartBringsTheWindowForward()
    {
        QFETCH(Qt::WindowStates, before);
        QFETCH(QString, question);
        QFETCH(Qt::WindowStates, after);
        QFETCH(bool, restored);
        const bool questionOpen = !question.isEmpty();
        TestHome home;
        const OwnRuntime runtime;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        InstanceHandOver::Receive(first, &first);

        AppShell::ShowMainWindow();
        QWidget* window = AppShell::MainWindowShown();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QMainWindow other;
        other.setWindowTitle(QStringLiteral("another window"));
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        window->setWindowState(before);
        QTRY_COMPARE(window->windowState(), before);
        // Made as the boxes are, without a parent.
        QDialog box;
        if (questionOpen) {
            box.setModal(true);
            box.show();
            QTRY_COMPARE(QApplication::activeModalWidget(), &box);
            if (question == QLatin1String("minimised")) {
                box.setWindowState(Qt::WindowMinimized);
                QTRY_COMPARE(box.windowState(), Qt::WindowStates(Qt::WindowMinimized));
            }
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        QWidget* forward = questionOpen ? static_cast<QWidget*>(&box) : window;
        QVERIFY(!forward->isActiveWindow());

        if (restored) {
            const QString library = SpecialFolders::Library();
            QVERIFY(QDir().mkpath(library));
            for (const QStringList& step : {QStringList{QStringLiteral("cp"), QStringLiteral("-a"), library, library + QStringLiteral(".copy")},
                                            QStringList{QStringLiteral("mv"), library, library + QStringLiteral(".away")},
                                            QStringList{QStringLiteral("mv"), library + QStringLiteral(".copy"), library}})
                QCOMPARE(QProcess::execute(step.first(), step.mid(1)), 0);
        }
        QSignalSpy handedOver(&first, &SingleInstance::activationRequested);
        QProcess second;
        HandsOver(second, handedOver);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(handedOver.first().first().toStringList(), QStringList());
        QTRY_COMPARE(window->windowState() & ~Qt::WindowActive, after);
        QTRY_VERIFY(forward->isActiveWindow());
        QVERIFY(forward->isVisible());
        if (questionOpen) {
            QCOMPARE(box.windowState() & Qt::WindowMinimized, Qt::WindowStates());
            // The question is still the one the user answers first.
            QCOMPARE(QApplication::activeModalWidget(), &box);
        }
    }

    // A start in a session that names no runtime folder (no XDG_RUNTIME_DIR: sudo, cron, a
    // container) says nothing of it on the terminal, and leaves no runtime folder of Qt's (nor of
    // its own) in the temporary folder: the real program, started again, hands over to the running
    // one (the real program too: a start hands over to nothing else) and ends with 0.
    void aStartWithoutARuntimeFolderSaysNothingOfIt()
    {
        TestHome home;
        const OwnRuntime runtime;
        QProcess first;
        const auto end = qScopeGuard([&first, &home] {
            InstanceStarts::Stop(first);
            InstanceStarts::EndWhatRunsIn({home.path()});
        });
        InstanceStarts::StartApp(first, {});
        // (Its claim is of the profile as the instance made it.)
        const auto keeps = [&first] { return InstanceStarts::KeepsTheProfile(first.processId(), InstanceStarts::ClaimOf(SpecialFolders::Library())); };
        QTRY_VERIFY2_WITH_TIMEOUT(keeps(), first.readAllStandardError().constData(), 60000);

        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcess second;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        second.setProcessEnvironment(environment);
        second.start(appProgram(), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        // A start that did not hand over would run, or wait in its box: it ends only once handed over.
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        const QByteArray said = second.readAllStandardError();
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QVERIFY2(second.exitCode() == 0, said.constData());
        QVERIFY2(!said.contains("XDG_RUNTIME_DIR"), said.constData());
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(keeps());
    }

    // A start that Qt ends in its own start-up (no display to show on) leaves nothing in the
    // temporary folder either, though it dies before it could clear up.
    void aStartThatDiesInQtsStartUpLeavesNothing()
    {
        TestHome home;
        QTemporaryDir temporary;
        QVERIFY(temporary.isValid());
        QProcess start;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QLatin1String(name));
        environment.insert(QStringLiteral("TMPDIR"), temporary.path());
        start.setProcessEnvironment(environment);
        start.start(appProgram(), {QStringLiteral("-platform"), QStringLiteral("xcb")});
        QVERIFY2(start.waitForStarted(), qPrintable(start.errorString()));
        QVERIFY(start.waitForFinished(60000));
        QVERIFY(start.exitStatus() == QProcess::CrashExit || start.exitCode() != 0);
        const QByteArray said = start.readAllStandardError();
        QVERIFY2(said.contains("display"), said.constData());
        QVERIFY2(!said.contains("XDG_RUNTIME_DIR"), said.constData());
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }
};

int main(int argc, char** argv)
{
    // (Run as a start of its own by its tests.)
    if (const std::optional<int> ran = InstanceStarts::RunAsInstance(argc, argv))
        return *ran;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    AppShell app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestInstanceHandOver test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_instancehandover.moc"
