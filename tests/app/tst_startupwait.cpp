// The start-up's wait for the daemon, with the real installer, keeper and stand-in daemon: a
// failed installation is explained, and Try Again installs again and waits in a window.
#include "app/StartupWait.h"
#include "app/StartupWaitWindow.h"
#include "base/App.h"
#include "platform/LaunchAgentLoader.h"
#include "platform/ResourceFolder.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/ProvisioningHooks.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::platform::LaunchAgentLoader;

class TestStartupWait : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
            QSKIP("no daemon program bundled in the resources folder");
    }

    // The bundled program is missing at the first try: the message names it. The user puts it
    // back and clicks Try Again: the daemon is installed after all, a wait window shows (and
    // stays) while it starts, and the start-up goes on once it answers.
    void tryAgainInstallsAgainAndShowsTheWait()
    {
        TestHome home;
        QTemporaryDir resources;
        const QDir bundled(QStringLiteral(TAVRIN_RESOURCES_DIR));
        for (const QString& name : bundled.entryList(QDir::Files)) {
            if (name != QLatin1String("tavrind"))
                QVERIFY(QFile::copy(bundled.filePath(name), resources.filePath(name)));
        }
        tavrin::ResourceFolder::SetPathForTests(resources.path());
        // Slow enough that the second wait is seen with its window.
        qputenv("TAVRIND_START_DELAY_MS", "1500");
        const auto restore = qScopeGuard([] {
            LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(tavrin::LaunchControl::Label()));
            qunsetenv("TAVRIND_START_DELAY_MS");
            tavrin::ResourceFolder::SetPathForTests({});
            tavrin::InstallProblems::Clear();
            App::ResetForTests();
        });
        tavrin::InstallProvisioningHooks(App::Hooks());

        ScriptedAnswerer user;
        QString question;
        user.Queue([&](QDialog& dialog) {
            question = user.dialogs.last().labels.join(QLatin1Char(' '));
            QVERIFY(QFile::copy(bundled.filePath(QStringLiteral("tavrind")), resources.filePath(QStringLiteral("tavrind"))));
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
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    App app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    TestStartupWait test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_startupwait.moc"
