// What the running program opens outside itself (a folder in the file manager, a link), in a
// session that names no runtime folder: the desktop's opener gets the URL, else what else opens
// it, or the caller hears that there is none; Qt says nothing of a runtime folder and makes none.
#include "widgetkit/ModalSeam.h"

#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "support/StandinDaemon.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
QStringList& heard()
{
    static QStringList messages;
    return messages;
}

void hear(QtMsgType, const QMessageLogContext&, const QString& message)
{
    heard() << message;
}

// Sets a variable for the life of the object, the previous value back after.
class Variable {
public:
    Variable(const char* name, const QByteArray& value, bool set = true)
        : mName(name), mSaved(qgetenv(name)), mWasSet(qEnvironmentVariableIsSet(name))
    {
        set ? qputenv(name, value) : qunsetenv(name);
    }
    ~Variable() { mWasSet ? qputenv(mName, mSaved) : qunsetenv(mName); }

private:
    const char* mName;
    QByteArray mSaved;
    bool mWasSet;
};

// The descriptors a process holds ("self": this one), by number.
QStringList descriptorsOf(const QString& process)
{
    QStringList held = QDir(QStringLiteral("/proc/%1/fd").arg(process)).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    std::sort(held.begin(), held.end(), [](const QString& a, const QString& b) { return a.toInt() < b.toInt(); });
    return held;
}
} // namespace

class TestModalSeam : public QObject {
    Q_OBJECT
private slots:
    // Where the desktop's opener is missing, what else opens it is tried: for a web link the
    // browsers BROWSER names (the address where "%s" stands, else last; its words never run as a
    // shell line), then the common openers and the system's browsers; for a folder the common
    // openers only. The first there gets the URL as one argument; none there, the caller hears so.
    void aSessionWithoutARuntimeFolderOpensThroughTheDesktopsOpener_data()
    {
        QTest::addColumn<QStringList>("programs");
        QTest::addColumn<QByteArray>("browser"); // BROWSER; unset when empty
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QStringList>("opened"); // the program that got it and its arguments, "%u" for the URL
        const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/srv/Shared Photos"));
        const QUrl link(QStringLiteral("https://example.com/a?b=c d"));
        const QStringList all{QStringLiteral("xdg-open"), QStringLiteral("gio"), QStringLiteral("firefox"), QStringLiteral("mybrowser")};
        const QStringList none;
        QTest::newRow("a folder, the opener there") << all << QByteArray("mybrowser") << folder << QStringList{"xdg-open", "%u"};
        QTest::newRow("a link, the opener there") << all << QByteArray("mybrowser") << link << QStringList{"xdg-open", "%u"};
        QTest::newRow("a link, no opener: the browser BROWSER names that is there")
            << all.mid(1) << QByteArray("gone-browser:mybrowser --new-window %s") << link
            << QStringList{"mybrowser", "--new-window", "%u"};
        QTest::newRow("a link, no opener: BROWSER's words as they are, the address last")
            << all.mid(1) << QByteArray("mybrowser \"$(touch ran)\" \"a b\"") << link << QStringList{"mybrowser", "$(touch ran)", "a b", "%u"};
        QTest::newRow("a link, no opener nor BROWSER: a common opener") << all.mid(1) << QByteArray() << link
                                                                           << QStringList{"gio", "open", "%u"};
        QTest::newRow("a link, only a browser") << QStringList{"firefox"} << QByteArray() << link << QStringList{"firefox", "%u"};
        QTest::newRow("a folder, no opener: a common opener") << QStringList{"kde-open", "firefox"} << QByteArray("mybrowser") << folder
                                                               << QStringList{"kde-open", "%u"};
        QTest::newRow("a folder, only browsers") << QStringList{"firefox", "mybrowser"} << QByteArray("mybrowser") << folder << none;
        QTest::newRow("a folder, no opener") << none << QByteArray() << folder << none;
    }
    void aSessionWithoutARuntimeFolderOpensThroughTheDesktopsOpener()
    {
        QFETCH(QStringList, programs);
        QFETCH(QByteArray, browser);
        QFETCH(QUrl, url);
        QFETCH(QStringList, opened);
        QTemporaryDir programsFolder;
        QTemporaryDir temporary;
        QVERIFY(programsFolder.isValid() && temporary.isValid());
        const QString record = programsFolder.filePath(QStringLiteral("opened"));
        // Each notes its name and its arguments, a line each, then "end".
        for (const QString& program : programs)
            QVERIFY(TestFiles::Write(programsFolder.filePath(program),
                                     QStringLiteral("#!/bin/sh\n[ -z \"$XDG_RUNTIME_DIR\" ] || exit 9\n"
                                                    "printf '%s\\n' \"${0##*/}\" \"$@\" end >\"%1\"\n")
                                         .arg(record)
                                         .toUtf8(),
                                     true));
        const Variable path("PATH", QFile::encodeName(programsFolder.path()));
        const Variable temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
        const Variable runtime("XDG_RUNTIME_DIR", QByteArray(), false);
        const Variable browsers("BROWSER", browser, !browser.isEmpty());
        heard().clear();
        const QtMessageHandler former = qInstallMessageHandler(hear);
        const bool started = tavrin::ModalSeam::OpenUrl(url);
        qInstallMessageHandler(former);

        QCOMPARE(started, !opened.isEmpty());
        if (started) {
            // Its whole line: the URL as one argument, in a session as given.
            const auto said = [&record] {
                QFile file(record);
                return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')) : QStringList();
            };
            QTRY_VERIFY_WITH_TIMEOUT(said().contains(QStringLiteral("end")), 30000);
            opened.replaceInStrings(QStringLiteral("%u"), QString::fromUtf8(url.toEncoded()));
            QCOMPARE(said().mid(0, said().indexOf(QStringLiteral("end"))), opened);
        }
        QVERIFY2(heard().filter(QStringLiteral("runtime"), Qt::CaseInsensitive).isEmpty(), qPrintable(heard().join('\n')));
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }

    // A program started while tavrin holds connections to the daemon (one kept after its answer,
    // one waiting for an answer) holds none of them, nor anything else of tavrin's: only its
    // standard streams.
    void aStartedProgramHoldsNothingOfOurs()
    {
        StandinDaemon daemon;
        QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
        tavrin::DaemonHttp::ResetForTests();
        tavrin::DaemonHttp::SetNewConnectionCheck({});
        const auto reset = qScopeGuard([] { tavrin::DaemonHttp::ResetForTests(); });
        const QList<QPair<QByteArray, QByteArray>> key{{"X-API-Key", daemon.apiKey().toUtf8()}};
        const QUrl status(daemon.baseUrl().toString() + QStringLiteral("/rest/system/status"));
        tavrin::DaemonHttpReply* kept = tavrin::DaemonHttp::Get(status, key, 10000, this);
        QSignalSpy answered(kept, &tavrin::DaemonHttpReply::finished);
        QVERIFY(answered.wait(30000));
        daemon.script(QStringLiteral("/rest/system/status"), StandinDaemon::Answer::delayed(60000));
        tavrin::DaemonHttpReply* waiting = tavrin::DaemonHttp::Get(status, key, 60000, this);
        QVERIFY(daemon.waitForRequests(QStringLiteral("/rest/system/status"), 2).size() >= 2);

        QTemporaryDir programs;
        QVERIFY(programs.isValid());
        const QString record = programs.filePath(QStringLiteral("opened"));
        // It says which process it is, then becomes a program that opens nothing of its own.
        QVERIFY(TestFiles::Write(programs.filePath(QStringLiteral("xdg-open")),
                                 QStringLiteral("#!/bin/sh\necho $$ >\"%1.new\" && /bin/mv \"%1.new\" \"%1\"\nexec /bin/sleep 60\n")
                                     .arg(record)
                                     .toUtf8(),
                                 true));
        const Variable path("PATH", QFile::encodeName(programs.path()));
        const Variable runtime("XDG_RUNTIME_DIR", QByteArray(), false);
        QVERIFY(tavrin::ModalSeam::OpenUrl(QUrl(QStringLiteral("https://example.com/"))));
        qint64 pid = 0;
        QTRY_VERIFY_WITH_TIMEOUT((pid = TestFiles::Read(record).trimmed().toLongLong()) > 0, 30000);
        const int process = int(::syscall(SYS_pidfd_open, pid, 0));
        QVERIFY(process >= 0);
        const auto end = qScopeGuard([process] {
            ::syscall(SYS_pidfd_send_signal, process, SIGKILL, nullptr, 0);
            ::close(process);
        });
        QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath(),
                                  QFileInfo(QStringLiteral("/bin/sleep")).canonicalFilePath(), 30000);
        QCOMPARE(descriptorsOf(QString::number(pid)), (QStringList{"0", "1", "2"}));
        QVERIFY(!waiting->isFinished());
    }
};

int main(int argc, char** argv)
{
    // What this test was handed by whoever ran it is not tavrin's: only what tavrin opens itself
    // must not reach the programs it starts.
    for (const QString& fd : descriptorsOf(QStringLiteral("self")))
        if (fd.toInt() > 2)
            ::fcntl(fd.toInt(), F_SETFD, ::fcntl(fd.toInt(), F_GETFD) | FD_CLOEXEC);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestModalSeam test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modalseam.moc"
