// What the running program opens outside itself (a folder in the file manager, a link), in a
// session with a runtime folder or without: the desktop's opener gets the URL, else what else
// opens it, or the caller hears that there is none; Qt says nothing of a runtime folder and makes
// none.
#include "widgetkit/ModalSeam.h"

#include "daemonclient/DaemonHttp.h"
#include "widgetkit/ExternalOpener.h"
#include "platform/UrlOpeners.h"
#include "daemonclient/DaemonHttpReply.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinDaemon.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QApplication>
#include <QDialog>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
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

// Opens the URL through the seam, hearing the "tavrin.desktop" log's warnings in heard() from
// then until the answer came: whether it was opened, none if none came (a guard against a hang).
std::optional<bool> openHearing(const QUrl& url)
{
    heard().clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tavrin.desktop.warning=true"));
    const QtMessageHandler former = qInstallMessageHandler(hear);
    const auto restore = qScopeGuard([former] {
        qInstallMessageHandler(former);
        QLoggingCategory::setFilterRules(QString());
    });
    // (Held by the answer too: one that comes after the guard gave up writes nothing gone.)
    const auto answer = std::make_shared<std::optional<bool>>();
    tavrin::ModalSeam::OpenUrl(url, [answer](bool opened) { *answer = opened; });
    (void)QTest::qWaitFor([&answer] { return answer->has_value(); }, 60000);
    return *answer;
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
    // openers only. Each is tried until one ends with success, and gets the URL as one argument;
    // what a failing one prints goes to our log; none opened it, the caller hears so. The same in
    // a session with a runtime folder (every desktop's) and one without.
    void eachOpenerIsJudgedByItsEnd_data()
    {
        QTest::addColumn<bool>("runtime");         // the session names a runtime folder
        QTest::addColumn<QStringList>("programs"); // those that open it
        QTest::addColumn<QStringList>("failing");  // those that say they cannot, status 1
        QTest::addColumn<QByteArray>("browser");   // BROWSER; unset when empty
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QStringList>("tried");    // in order
        QTest::addColumn<QStringList>("opened");   // the program that opened it and its arguments, "%u" for the URL
        const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/srv/Shared Photos"));
        const QUrl link(QStringLiteral("https://example.com/a?b=c d"));
        const QStringList all{QStringLiteral("xdg-open"), QStringLiteral("gio"), QStringLiteral("firefox"), QStringLiteral("mybrowser")};
        const QStringList none;
        // Each case in both sessions.
        const auto row = [](const char* name, const QStringList& programs, const QStringList& failing, const QByteArray& browser, const QUrl& url,
                            const QStringList& tried, const QStringList& opened) {
            for (const bool runtime : {false, true})
                QTest::addRow("%s; %s", name, runtime ? "a runtime folder" : "no runtime folder")
                    << runtime << programs << failing << browser << url << tried << opened;
        };
        row("a folder, the opener there", all, none, "mybrowser", folder, {"xdg-open"}, {"xdg-open", "%u"});
        row("a link, the opener there", all, none, "mybrowser", link, {"xdg-open"}, {"xdg-open", "%u"});
        row("a link, no opener: the browser BROWSER names that is there", all.mid(1), none, "gone-browser:mybrowser --new-window %s", link,
            {"mybrowser"}, {"mybrowser", "--new-window", "%u"});
        row("a link, no opener: BROWSER's words as they are, the address last", all.mid(1), none, "mybrowser \"$(touch ran)\" \"a b\"", link,
            {"mybrowser"}, {"mybrowser", "$(touch ran)", "a b", "%u"});
        row("a link, no opener nor BROWSER: a common opener", all.mid(1), none, {}, link, {"gio"}, {"gio", "open", "%u"});
        row("a link, only a browser", {"firefox"}, none, {}, link, {"firefox"}, {"firefox", "%u"});
        row("a folder, no opener: a common opener", {"kde-open", "firefox"}, none, "mybrowser", folder, {"kde-open"}, {"kde-open", "%u"});
        row("a folder, only browsers", {"firefox", "mybrowser"}, none, "mybrowser", folder, none, none);
        row("a folder, no opener", none, none, {}, folder, none, none);
        row("a folder, the openers before it fail: the next", {"exo-open", "firefox"}, {"xdg-open", "gio"}, {}, folder,
            {"xdg-open", "gio", "exo-open"}, {"exo-open", "%u"});
        row("a folder, every opener fails", {"firefox"}, {"gio", "kde-open"}, {}, folder, {"gio", "kde-open"}, none);
        row("a link, gio fails: a browser on PATH", {"firefox"}, {"gio"}, {}, link, {"gio", "firefox"}, {"firefox", "%u"});
        row("a link, BROWSER's fails: the next", {"gio"}, {"xdg-open", "mybrowser"}, "mybrowser", link, {"xdg-open", "mybrowser", "gio"},
            {"gio", "open", "%u"});
        row("a link, every one fails", none, {"xdg-open", "gio", "x-www-browser", "firefox"}, {}, link,
            {"xdg-open", "gio", "x-www-browser", "firefox"}, none);
    }
    void eachOpenerIsJudgedByItsEnd()
    {
        QFETCH(bool, runtime);
        QFETCH(QStringList, programs);
        QFETCH(QStringList, failing);
        QFETCH(QByteArray, browser);
        QFETCH(QUrl, url);
        QFETCH(QStringList, tried);
        QFETCH(QStringList, opened);
        QTemporaryDir programsFolder;
        QTemporaryDir temporary;
        QTemporaryDir runtimeFolder;
        QVERIFY(programsFolder.isValid() && temporary.isValid() && runtimeFolder.isValid());
        const QString record = programsFolder.filePath(QStringLiteral("opened"));
        const QString triedRecord = programsFolder.filePath(QStringLiteral("tried"));
        const QString given = runtime ? runtimeFolder.path() : QString();
        // Each notes that it ran; one that opens notes its name and its arguments, a line each,
        // then "end"; one that fails says why on its error output. Each runs in the session as
        // given.
        for (const QString& program : programs)
            QVERIFY(TestFiles::Write(programsFolder.filePath(program),
                                     QStringLiteral("#!/bin/sh\n[ \"$XDG_RUNTIME_DIR\" = \"%3\" ] || exit 9\necho \"${0##*/}\" >>\"%2\"\n"
                                                    "printf '%s\\n' \"${0##*/}\" \"$@\" end >\"%1\"\n")
                                         .arg(record, triedRecord, given)
                                         .toUtf8(),
                                     true));
        for (const QString& program : failing)
            QVERIFY(TestFiles::Write(programsFolder.filePath(program),
                                     QStringLiteral("#!/bin/sh\necho \"${0##*/}\" >>\"%1\"\necho 'Operation not supported' >&2\nexit 1\n")
                                         .arg(triedRecord)
                                         .toUtf8(),
                                     true));
        const Variable path("PATH", QFile::encodeName(programsFolder.path()));
        const Variable temporaryFolder("TMPDIR", QFile::encodeName(temporary.path()));
        const Variable session("XDG_RUNTIME_DIR", QFile::encodeName(given), runtime);
        const Variable browsers("BROWSER", browser, !browser.isEmpty());
        const std::optional<bool> answer = openHearing(url);
        QVERIFY2(answer.has_value(), "no answer came whether the URL was opened");

        QCOMPARE(*answer, !opened.isEmpty());
        const QString triedText = QString::fromUtf8(TestFiles::Read(triedRecord));
        QCOMPARE(triedText.split(QLatin1Char('\n'), Qt::SkipEmptyParts), tried);
        if (*answer) {
            // Its whole line: the URL as one argument, in a session as given.
            const QStringList said = QString::fromUtf8(TestFiles::Read(record)).split(QLatin1Char('\n'));
            opened.replaceInStrings(QStringLiteral("%u"), QString::fromUtf8(url.toEncoded()));
            QCOMPARE(said.mid(0, said.indexOf(QStringLiteral("end"))), opened);
        }
        // What those that failed said is in our log, not on the terminal.
        for (const QString& program : failing) {
            if (tried.contains(program))
                QVERIFY2(heard().contains(program + QStringLiteral(": Operation not supported")), qPrintable(heard().join('\n')));
        }
        QVERIFY2(heard().filter(QStringLiteral("runtime"), Qt::CaseInsensitive).isEmpty(), qPrintable(heard().join('\n')));
        QCOMPARE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    }

    // Where no program opens a folder, a link or a mail, the user is told in a box, once the last
    // one that could have opened it has said it cannot: in a session with a runtime folder too.
    void theBoxComesOnceTheLastOpenerFailed_data()
    {
        QTest::addColumn<bool>("runtime"); // the session names a runtime folder
        QTest::addColumn<QString>("what"); // "folder", or the link
        QTest::addColumn<QStringList>("failing");
        QTest::addColumn<QString>("says");
        for (const bool runtime : {false, true}) {
            const char* session = runtime ? "a runtime folder" : "no runtime folder";
            QTest::addRow("a folder; %s", session) << runtime << QString() << QStringList{"xdg-open", "gio", "kde-open"}
                                                   << tavrin::ExternalOpener::kNoFileManagerLS();
            QTest::addRow("a web link; %s", session) << runtime << QStringLiteral("https://example.com/faq")
                                                     << QStringList{"xdg-open", "gio", "firefox"} << tavrin::ExternalOpener::kNoProgramForLinkLS();
            QTest::addRow("a mail; %s", session) << runtime << QStringLiteral("mailto:help@example.com") << QStringList{"xdg-open", "gio"}
                                                 << tavrin::ExternalOpener::kNoMailProgramLS();
        }
    }
    void theBoxComesOnceTheLastOpenerFailed()
    {
        QFETCH(bool, runtime);
        QFETCH(QString, what);
        QFETCH(QStringList, failing);
        QFETCH(QString, says);
        QTemporaryDir programsFolder;
        QTemporaryDir runtimeFolder;
        QVERIFY(programsFolder.isValid() && runtimeFolder.isValid());
        const QString triedRecord = programsFolder.filePath(QStringLiteral("tried"));
        for (const QString& program : failing)
            QVERIFY(TestFiles::Write(programsFolder.filePath(program),
                                     QStringLiteral("#!/bin/sh\necho \"${0##*/}\" >>\"%1\"\nexit 1\n").arg(triedRecord).toUtf8(), true));
        const Variable path("PATH", QFile::encodeName(programsFolder.path()));
        const Variable session("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()), runtime);
        const Variable browsers("BROWSER", QByteArray(), false);
        if (what.isEmpty())
            tavrin::ExternalOpener::ShowFolder(programsFolder.path());
        else
            tavrin::ExternalOpener::OpenLink(QUrl(what));
        // The openers run; the box they end in comes to this answerer.
        ScriptedAnswerer answerer;
        QStringList triedAtTheBox;
        answerer.Queue([&](QDialog&) {
            triedAtTheBox = QString::fromUtf8(TestFiles::Read(triedRecord)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        });
        QTRY_VERIFY_WITH_TIMEOUT(!answerer.dialogs.isEmpty(), 60000);
        QCOMPARE(answerer.dialogs.size(), 1);
        QVERIFY2(answerer.dialogs.constFirst().labels.join('\n').contains(says), qPrintable(answerer.dialogs.constFirst().labels.join('\n')));
        QCOMPARE(triedAtTheBox, failing);
    }

    // What an opener prints is kept up to a bound, the start of it in our log: a write past the
    // bound fails (it is not killed for it) and grows nothing, however much it prints.
    void whatAnOpenerPrintsIsKeptUpToABound()
    {
        QTemporaryDir programs;
        QVERIFY(programs.isValid());
        const QString record = programs.filePath(QStringLiteral("printed"));
        // It says a line, prints far more than the bound, then notes how that ended and how large
        // its output is.
        QVERIFY(TestFiles::Write(programs.filePath(QStringLiteral("xdg-open")),
                                 QStringLiteral("#!/bin/sh\necho 'said first'\n/usr/bin/yes 'a flood' | /usr/bin/head -c 16777216\n"
                                                "echo \"$? $(/usr/bin/stat -L -c %s /proc/$$/fd/1)\" >\"%1.new\" && /bin/mv \"%1.new\" \"%1\"\n")
                                     .arg(record)
                                     .toUtf8(),
                                 true));
        const Variable path("PATH", QFile::encodeName(programs.path()));
        const std::optional<bool> answer = openHearing(QUrl(QStringLiteral("https://example.com/")));
        QVERIFY2(answer.has_value(), "no answer came whether the URL was opened");
        QVERIFY(*answer);
        const QList<QByteArray> noted = TestFiles::Read(record).trimmed().split(' ');
        QCOMPARE(noted.size(), 2);
        // head failed to write on (it was no signal that ended it), and the file stayed at the bound.
        QCOMPARE(noted.at(0), QByteArray("1"));
        QCOMPARE(noted.at(1).toLongLong(), qint64(tavrin::platform::UrlOpeners::kKeptBytes));
        // Its start is in our log, and no more than the bound was read ("a flood" and its line end
        // a line each).
        QVERIFY2(heard().contains(QStringLiteral("xdg-open: said first")), qPrintable(heard().mid(0, 5).join('\n')));
        const qsizetype floods = heard().count(QStringLiteral("xdg-open: a flood"));
        QVERIFY2(floods > 0 && floods <= tavrin::platform::UrlOpeners::kKeptBytes / 8, qPrintable(QString::number(floods)));
    }

    // An opener still running at its bound opened the URL (the browser it runs may live long);
    // once the application has ended, what it prints harms it not: it is not killed by a pipe to
    // an application that is gone.
    void anOpenerRunningOnOpenedItAndOutlivesTheApplication_data()
    {
        QTest::addColumn<bool>("runtime"); // the session names a runtime folder
        QTest::newRow("no runtime folder") << false;
        QTest::newRow("a runtime folder") << true;
    }
    void anOpenerRunningOnOpenedItAndOutlivesTheApplication()
    {
        QFETCH(bool, runtime);
        QTemporaryDir programs;
        QTemporaryDir runtimeFolder;
        QVERIFY(programs.isValid() && runtimeFolder.isValid());
        const QString go = programs.filePath(QStringLiteral("go"));
        const QString ended = programs.filePath(QStringLiteral("ended"));
        QCOMPARE(::mkfifo(QFile::encodeName(go).constData(), 0600), 0);
        // It runs on until told that the application has ended, then prints on both its outputs
        // (from a child shell, which a closed pipe would kill) and notes how that went.
        QVERIFY(TestFiles::Write(programs.filePath(QStringLiteral("xdg-open")),
                                 QStringLiteral("#!/bin/sh\n( read line <\"%1\"; echo 'a line'; echo 'an error' >&2 )\n"
                                                "echo $? >\"%2.new\" && /bin/mv \"%2.new\" \"%2\"\n")
                                     .arg(go, ended)
                                     .toUtf8(),
                                 true));
        const Variable path("PATH", QFile::encodeName(programs.path()));
        const Variable session("XDG_RUNTIME_DIR", QFile::encodeName(runtimeFolder.path()), runtime);
        // Tells the opener to go on; false while it does not wait yet.
        const auto release = [&go] {
            const int writer = ::open(QFile::encodeName(go).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer < 0)
                return false;
            ::close(writer);
            return true;
        };
        // Whatever fails, the opener ends before its folder goes.
        const auto end = qScopeGuard([&] {
            if (release())
                (void)QTest::qWaitFor([&ended] { return QFile::exists(ended); }, 60000);
        });

        // The application: this program again, that opens the link and ends once it heard.
        QProcess application;
        application.setProcessChannelMode(QProcess::MergedChannels);
        application.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open"), QStringLiteral("https://example.com/")});
        QVERIFY2(application.waitForFinished(120000), qPrintable(application.errorString()));
        QVERIFY2(application.exitStatus() == QProcess::NormalExit && application.exitCode() == 0, application.readAll().constData());
        // Its opener, still running, prints now. (Told once: Qt Test's waits ask again once it holds,
        // and the opener may have read its line and gone by then.)
        QVERIFY(QTest::qWaitFor(release, 60000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ended), 60000);
        QCOMPARE(TestFiles::Read(ended).trimmed(), QByteArray("0"));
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
        QVERIFY(answered.wait(HangGuard::Ms()));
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
        // What another thread holds at the moment of the start, made without the flag that closes
        // it on exec (as a library's socket pair is, until it sets it): the kernel is told to
        // close it in the child all the same.
        const int stray = ::open("/dev/null", O_RDONLY);
        QVERIFY(stray > 2);
        const auto closeStray = qScopeGuard([stray] { ::close(stray); });
        tavrin::ModalSeam::OpenUrl(QUrl(QStringLiteral("https://example.com/")), [](bool) {});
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
        // Once it sleeps: before, the loader of the new program may hold its libraries open.
        QTRY_COMPARE_WITH_TIMEOUT(TestProcesses::State(pid), 'S', 30000);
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
    // An application that opens a URL and ends once it heard whether it was opened: status 0 if so.
    if (argc == 3 && qstrcmp(argv[1], "--open") == 0) {
        const QUrl url(QString::fromLocal8Bit(argv[2]));
        // From the loop, which an answer at once would otherwise end before it ran.
        QTimer::singleShot(0, &app, [url] { tavrin::ModalSeam::OpenUrl(url, [](bool opened) { QCoreApplication::exit(opened ? 0 : 1); }); });
        return app.exec();
    }
    TestModalSeam test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_modalseam.moc"
