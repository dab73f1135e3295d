// Nothing the application or the stand-in daemon reads from the profile waits on a named pipe at
// the file's name (a usual way to hand a log to another tool): each read ends at once, and takes
// the pipe for no file or names it, as the reader does with a file it cannot read.

#include "app/AppShell.h"
#include "app/MenuCommands.h"
#include "base/App.h"
#include "base/AppData.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "single/InstanceLock.h"
#include "single/LaunchAgentLoader.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/DaemonStartWait.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/PartnerSetup.h"
#include "update/FileHelpers.h"
#include "update/UpdateChecker.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "support/UnwrittenPipe.h"

#include <QDir>
#include <QScopeGuard>
#include <QtTest>

#include <functional>

using tavrin::platform::LaunchAgentLoader;

namespace {

// The words a reader uses when it refuses a pipe. Rows look for them at the start, at the end or
// somewhere within a message, because each reader puts its own text around them. If the wording
// changes in a reader, it has to change here too, or the rows that quote it fail.
const QString kPipeNamed = QStringLiteral("it is a named pipe, not a regular file");

QString support()
{
    return tavrin::DaemonInstaller::SupportFolderPath();
}

// The message of what the read throws, or "" when it throws nothing.
QString thrown(const std::function<void()>& read)
{
    // Only RuntimeException is turned into text; another type of exception passes through to the
    // caller. A read that throws nothing gives "", which contains no pipe message, so a row that
    // expects one fails instead of passing silently.
    try {
        read();
    } catch (const tavrin::RuntimeException& error) {
        return error.Message();
    }
    return {};
}

// One file that is read: where it lies, and the read with what it makes of the pipe.
struct Reader {
    // The result is where the pipe is made. The read is not given this path and finds the file by
    // itself, so both must lead to the same place, or the row would test a file that is not there.
    std::function<QString(const QString& home)> name;
    // A failed QCOMPARE or QVERIFY in here returns from this function only; the failure is still
    // recorded against the running row.
    std::function<void(const QString& home)> read;
};

// Built once for the row names, before a TestHome exists, and again in each row. Paths are
// therefore worked out inside the functions, when they are called, and not while the table is
// filled.
QHash<QString, Reader> readers()
{
    QHash<QString, Reader> all;
    // Read to quote the keeper's cause and the daemon's last words: a pipe there holds none.
    all.insert(QStringLiteral("daemon's error log"),
               Reader{[](const QString&) { return tavrin::LaunchControl::ErrorLogPath(); },
                      [](const QString&) {
                          // Four questions put to the same log, each with its own answer for
                          // "nothing there": an empty string, 0, false, and a diagnosis that
                          // quotes no error lines.
                          QCOMPARE(tavrin::DaemonStartWait::KeeperFailure(0), QString());
                          QCOMPARE(tavrin::DaemonStartWait::ExitsNoted(0), 0);
                          QVERIFY(!tavrin::DaemonStartWait::AddressInUseNoted(0));
                          QVERIFY(!tavrin::DaemonStartWait::Diagnose(0, 1000).contains(QStringLiteral("error lines")));
                      }});
    // Shared by three rows: the same file is read by different code, and each reader reports the
    // pipe in its own way.
    const auto config = [](const QString&) { return QDir(support()).filePath(QStringLiteral("config.xml")); };
    all.insert(QStringLiteral("daemon's configuration, for its port and key"),
               Reader{config, [](const QString&) {
                          // The port lookup answers 0 without throwing, while the full read of the
                          // same file throws and names the pipe at the end of its message.
                          QCOMPARE(tavrin::ConfigXmlApiPort(), 0);
                          const QString message = thrown([] { tavrin::ReadConfigXML(); });
                          QVERIFY2(message.endsWith(kPipeNamed), qPrintable(message));
                      }});
    all.insert(QStringLiteral("daemon's configuration, when the daemon does not come up"),
               Reader{config, [](const QString&) {
                          // The cause comes back as the return value, so this call is not wrapped
                          // in thrown().
                          const QString cause = tavrin::DaemonStartWait::Diagnose(0, 1000);
                          QVERIFY2(cause.contains(QStringLiteral("cannot be read: ") + kPipeNamed), qPrintable(cause));
                      }});
    all.insert(QStringLiteral("daemon's configuration, in the partner check"),
               Reader{config, [](const QString&) {
                          const QString message = thrown([] { tavrin::PartnerSetup::FinishAfterSignIn(); });
                          QVERIFY2(message.contains(QStringLiteral("cannot be read: ") + kPipeNamed), qPrintable(message));
                      }});
    all.insert(QStringLiteral("delivery folder's ID"),
               Reader{[](const QString&) { return QDir(support()).filePath(QStringLiteral("regfolderid")); },
                      [](const QString&) {
                          // A static that outlives the row; cleanUp clears it again.
                          App::emailAddress = QStringLiteral("ana@example.com");
                          // The refusal is returned as text here, not thrown.
                          const QString message = tavrin::PartnerSetup::AcceptFolder(false, QString(), QStringLiteral("Delivery"));
                          QVERIFY2(message.endsWith(kPipeNamed), qPrintable(message));
                      }});
    all.insert(QStringLiteral("keeper's record"),
               Reader{[](const QString&) {
                          // The record's name is the agent's label with ".pid" added, so it must
                          // match the label given to RunningPid below, which answers 0 when it
                          // finds no running program.
                          return QDir(LaunchAgentLoader::StateFolder()).filePath(QStringLiteral("com.example.kept.pid"));
                      },
                      [](const QString&) { QCOMPARE(LaunchAgentLoader::RunningPid(QStringLiteral("com.example.kept")), qint64(0)); }});
    all.insert(QStringLiteral("agent's property list"),
               Reader{[](const QString&) { return tavrin::LaunchAgentPlistPath(QStringLiteral("com.example.kept")); },
                      [](const QString&) {
                          // Load gives 0 on success, so any other value means the agent was
                          // refused. Nothing is left loaded, and so cleanUp has nothing to unload.
                          QVERIFY(LaunchAgentLoader::Load(tavrin::LaunchAgentPlistPath(QStringLiteral("com.example.kept"))) != 0);
                      }});
    all.insert(QStringLiteral("application data"), Reader{[](const QString&) { return AppData::FilePath(); },
                                                          [](const QString&) {
                                                              AppData store;
                                                              QVERIFY(store.Get(QStringLiteral("k")).isEmpty());
                                                          }});
    all.insert(QStringLiteral("update settings"),
               Reader{[](const QString&) { return QDir(App::supportFolder()).filePath(QStringLiteral("updateconfig.txt")); },
                      [](const QString&) {
                          QVERIFY(!tavrin::MenuCommands::loadUpdateConfig());
                          QVERIFY(!tavrin::MenuCommands::updateConfig);
                      }});
    all.insert(QStringLiteral("update preferences"),
               Reader{[](const QString& home) { return QDir(home).filePath(QStringLiteral("update/Vanu_Preferences")); },
                      [](const QString& home) {
                          // Create reads the preferences itself, so the exception comes from
                          // making the checker and no further call is needed.
                          const QString message = thrown([&home] {
                              Updater::UpdateChecker::Create(QDir(home).filePath(QStringLiteral("update")),
                                                             QStringLiteral("Vanu_Preferences"));
                          });
                          QVERIFY2(message.startsWith(kPipeNamed), qPrintable(message));
                      }});
    // The digest of nothing at all: a pipe read to its end would match it.
    all.insert(QStringLiteral("downloaded release"),
               Reader{[](const QString& home) { return QDir(home).filePath(QStringLiteral("update/archive.zip")); },
                      [](const QString& home) {
                          const QString archive = QDir(home).filePath(QStringLiteral("update/archive.zip"));
                          // A digest that matches nothing would be refused even after the pipe was
                          // read as an empty file. With this one, false can only come from turning
                          // the pipe away.
                          QVERIFY(!Updater::HashMatches(archive, QStringLiteral("d41d8cd98f00b204e9800998ecf8427e")));
                      }});
    // Read by another program: it ends, and says why.
    all.insert(QStringLiteral("stand-in daemon's configuration"),
               Reader{[](const QString& home) { return QDir(home).filePath(QStringLiteral("standin/config.xml")); },
                      [](const QString& home) {
                          StandinDaemon daemon;
                          daemon.setHomePath(QDir(home).filePath(QStringLiteral("standin")));
                          // The start has to fail, and the reason has to reach errorString() in
                          // the same words that the application's own readers use.
                          QVERIFY(!daemon.start(60000));
                          QVERIFY2(daemon.errorString().contains(kPipeNamed), qPrintable(daemon.errorString()));
                      }});
    return all;
}

} // namespace

class TestProfilePipes : public QObject {
    Q_OBJECT
private slots:
    void aPipeAtTheNameKeepsNobodyWaiting_data()
    {
        QTest::addColumn<QString>("file");
        // QHash keeps no fixed order; sorting gives the rows the same order in every run.
        QStringList names = readers().keys();
        names.sort();
        for (const QString& name : std::as_const(names))
            QTest::newRow(qPrintable(name)) << name;
    }
    void aPipeAtTheNameKeepsNobodyWaiting()
    {
        QFETCH(QString, file);
        // The row's text is the table's key. An unknown key would give a Reader with empty
        // functions, and calling one throws.
        const Reader reader = readers().value(file);
        TestHome home;
        AppShell::ResetForTests();
        // Declared after home, so it runs before the home goes, and also when a check returns
        // early. It resets state that would otherwise reach the next row.
        const auto cleanUp = qScopeGuard([] {
            App::emailAddress.clear();
            tavrin::MenuCommands::ResetCommandsForTests();
            AppShell::ResetForTests();
        });
        const UnwrittenPipe pipe(reader.name(home.path()));
        // Without this check a row could pass for the wrong reason: a missing file may give the
        // same empty answer as a refused pipe.
        QVERIFY(pipe.IsMade());

        // This fails only for a read that waits. One that ends at once with a wrong answer is
        // reported by the checks inside the read.
        QVERIFY2(pipe.EndsWithoutWaiting([&] { reader.read(home.path()); }), "the read waited on the pipe");
    }
};

QTEST_MAIN(TestProfilePipes)
#include "tst_profilepipes.moc"
