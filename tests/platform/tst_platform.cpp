#include "platform/CommandRunner.h"
#include "platform/FolderIcon.h"
#include "platform/QuietMessages.h"
#include "platform/SpecialFolders.h"
#include "platform/Volumes.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::CommandRunner;
using tavrin::platform::FolderIcon;
using tavrin::platform::Volumes;
using tavrin::platform::SpecialFolders;
using tavrin::platform::QuietMessages;

namespace {
// Every message that reaches the terminal's handler, as "category|text".
QStringList& Printed()
{
    static QStringList lines;
    return lines;
}
QtMessageHandler gTerminal = nullptr;
void RecordPrinted(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtDebugMsg)
        Printed() << QString::fromLatin1(context.category) + QLatin1Char('|') + text;
}
// Removes a tree named by bytes that Qt could not name (QTemporaryDir cannot remove it).
void RemoveTree(const QByteArray& path)
{
    ::nftw(path.constData(), [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 16,
           FTW_DEPTH | FTW_PHYS);
}

// The names in a folder as the file system has them (Qt's listing passes over names that are not
// UTF-8).
QList<QByteArray> NamesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = ::opendir(folder.constData())) {
        while (const dirent* entry = ::readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names << QByteArray(entry->d_name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}
} // namespace

class TestPlatform : public QObject {
    Q_OBJECT
private slots:
    void libraryTreeFollowsTheTestHome()
    {
        TestHome home;
        QVERIFY(home.isValid());
        const QString library = SpecialFolders::Library();
        QVERIFY(library.startsWith(home.path()));
        QCOMPARE(SpecialFolders::ApplicationSupport(), QDir(library).filePath("Application Support"));
        QCOMPARE(SpecialFolders::Logs(), QDir(library).filePath("Logs"));
        QCOMPARE(SpecialFolders::LaunchAgents(), QDir(library).filePath("LaunchAgents"));
        QCOMPARE(SpecialFolders::Home(), home.path());
    }

    // Paths from the environment are the file system's bytes. A name in UTF-8 reaches that very
    // folder; a name with a byte that is not UTF-8 (Latin-1 é) cannot be held in a path here, and
    // is named rather than read as another folder's.
    void pathsFromTheEnvironmentAreTheFileSystemsBytes_data()
    {
        QTest::addColumn<QByteArray>("homeName");
        QTest::addColumn<QByteArray>("dataName");
        QTest::addColumn<QStringList>("unusable");
        QTest::newRow("home in UTF-8") << QByteArray("caf\xc3\xa9") << QByteArray() << QStringList();
        QTest::newRow("data home in UTF-8") << QByteArray("home") << QByteArray("donn\xc3\xa9" "es") << QStringList();
        QTest::newRow("home with 0xE9") << QByteArray("caf\xe9") << QByteArray() << QStringList{"HOME"};
        QTest::newRow("data home with 0xE9") << QByteArray("home") << QByteArray("donn\xe9" "es") << QStringList{"XDG_DATA_HOME"};
        // The home still goes to the daemon, whose "~" it is.
        QTest::newRow("home with 0xE9, data home in UTF-8") << QByteArray("caf\xe9") << QByteArray("data") << QStringList{"HOME"};
    }
    void pathsFromTheEnvironmentAreTheFileSystemsBytes()
    {
        QFETCH(QByteArray, homeName);
        QFETCH(QByteArray, dataName);
        QFETCH(QStringList, unusable);
        TestHome home;
        const QByteArray base = QFile::encodeName(home.path()) + '/';
        const QList<QByteArray> before = NamesIn(QFile::encodeName(home.path()));
        const auto cleanUp = qScopeGuard([&] {
            RemoveTree(base + homeName);
            RemoveTree(base + dataName);
        });
        QCOMPARE(::mkdir(base + homeName, 0700), 0);
        qputenv("HOME", base + homeName);
        if (dataName.isEmpty()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            QCOMPARE(::mkdir(base + dataName, 0700), 0);
            qputenv("XDG_DATA_HOME", base + dataName);
        }
        QCOMPARE(SpecialFolders::UnusableEnvironmentPaths(), unusable);
        if (!unusable.isEmpty())
            return;
        // The profile lies in the very folder named, not in one beside it.
        const QByteArray library = (dataName.isEmpty() ? base + homeName + "/.local/share" : base + dataName) + "/tavrin/Library";
        QCOMPARE(QFile::encodeName(SpecialFolders::Library()), library);
        QCOMPARE(QFile::encodeName(SpecialFolders::Home()), base + homeName);
        QVERIFY(QDir().mkpath(SpecialFolders::Library()));
        struct stat info {};
        QCOMPARE(::stat(library.constData(), &info), 0);
        // And nothing beside it.
        QList<QByteArray> expected = before;
        expected << homeName;
        if (!dataName.isEmpty())
            expected << dataName;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(NamesIn(QFile::encodeName(home.path())), expected);
    }

    // The real application, given a home it cannot reach (not UTF-8) or a data home whose path its
    // launch agent's list cannot hold (a control character), says so, its outside text written out
    // as codes, and starts nothing: no profile, lock, daemon or keeper in a folder beside the
    // user's, nor in the user's own.
    void aHomeThatCannotBeReachedStartsNothing_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<QByteArray>("shown");
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("a home not UTF-8") << QByteArray("caf\xe9") << QByteArray("HOME") << QByteArray("caf\xef\xbf\xbd")
                                          << QByteArray("is not valid UTF-8");
        QTest::newRow("a data home with a control byte")
            << QByteArray("da\x01ta") << QByteArray("XDG_DATA_HOME") << QByteArray("da<U+0001>ta")
            << QByteArray("holds a control character, which the launch agent's list that starts tavrind cannot hold. Set "
                          "XDG_DATA_HOME to a path without it, then start tavrin again.");
    }
    void aHomeThatCannotBeReachedStartsNothing()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, variable);
        QFETCH(QByteArray, shown);
        QFETCH(QByteArray, words);
        TestHome home;
        const QByteArray userHome = QFile::encodeName(home.path()) + "/" + name;
        QCOMPARE(::mkdir(userHome.constData(), 0700), 0);
        const QList<QByteArray> before = NamesIn(QFile::encodeName(home.path()));
        const auto cleanUp = qScopeGuard([&] { RemoveTree(userHome); });
        qputenv(variable.constData(), userHome);
        if (variable == "HOME")
            qunsetenv("XDG_DATA_HOME");
        // Started with this process's environment as it is: a QProcessEnvironment would hold the
        // home as text, and lose its byte on the way.
        QProcess app;
        app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")), {});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += app.readAllStandardError()).contains(words), 15000);
        QVERIFY2(said.contains("tavrin cannot start: the path \"\xe2\x81\xa8" + QFile::encodeName(home.path()) + "/" + shown + "\xe2\x81\xa9\" in "
                               + variable),
                 said.constData());
        // It waits in its box; nothing was made meanwhile.
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(NamesIn(QFile::encodeName(home.path())), before);
        QCOMPARE(NamesIn(userHome), QList<QByteArray>());
    }

    void commandRunnerPassesArgumentsUnchanged()
    {
        QTemporaryDir dir(QDir::tempPath() + "/with blank XXXXXX");
        const QString script = QDir(dir.path()).filePath("echo it.sh");
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nprintf '%s|' \"$@\"\nexit 3\n");
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);

        const auto result = CommandRunner::Run(script, {"-version", "a b", "$(x); 'q'"});
        QVERIFY(result.started);
        QCOMPARE(result.exitCode, 3);
        QCOMPARE(result.output, QByteArray("-version|a b|$(x); 'q'|"));
    }

    void volumeNamesAUserKnows_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("name");
        QTest::newRow("labelled volume") << "/media/ann/USB STICK" << "Holiday Disk" << "Holiday Disk";
#ifndef Q_OS_MACOS
        QTest::newRow("root without a label") << "/" << "" << "File System";
        QTest::newRow("home volume") << "/home" << "" << "Home";
        QTest::newRow("mounted without a label") << "/media/ann/USB STICK" << "" << "USB STICK";
#endif
    }
    void volumeNamesAUserKnows()
    {
        QFETCH(QString, root);
        QFETCH(QString, label);
        QFETCH(QString, name);
        QCOMPARE(Volumes::DisplayName(root, label), name);
    }

    // Custom icons: asked once whether the desktop keeps them (gio's writable "metadata"
    // namespace); where it does not, no icon command runs at all, so nothing reaches the terminal.
    void folderIconsAskOnceWhetherTheyAreKept_data()
    {
        QTest::addColumn<bool>("kept");
        QTest::newRow("kept") << true;
        QTest::newRow("not kept") << false;
    }
    void folderIconsAskOnceWhetherTheyAreKept()
    {
        QFETCH(bool, kept);
        QTemporaryDir bin;
        const QString log = bin.filePath("calls.log");
        QFile script(bin.filePath("gio"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\n"
                                    "echo \"$*\" >> '%1'\n"
                                    "if [ \"$1\" = info ]; then\n"
                                    // As gio does: a path that is not there is an error.
                                    "  [ -e \"$3\" ] || { echo \"gio: file://$3: No such file or directory\" >&2; exit 1; }\n"
                                    "  echo 'Settable attributes:'; echo ' unix::mode (uint32)'\n"
                                    "  echo 'Writable attribute namespaces:'; echo ' xattr (string)'\n"
                                    "  %2\n"
                                    "  exit 0\n"
                                    "fi\n"
                                    "echo 'gio: Setting attribute metadata::custom-icon not supported' >&2\n"
                                    "exit %3\n")
                         .arg(log, kept ? QStringLiteral("echo ' metadata (string)'") : QStringLiteral(":"),
                              kept ? QStringLiteral("0") : QStringLiteral("1"))
                         .toUtf8());
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(bin.path()) + ":" + path);
        FolderIcon::ForgetSupportForTests();
        FolderIcon::SetPictureResolver([](const QString& name) { return QStringLiteral("/icons/") + name + ".svg"; });

        // None of these folders exists (one may be gone by now): the answer must not depend on it.
        FolderIcon::SetCustomIcon("/data/one", "engraved");
        FolderIcon::SetCustomIcon("/data/two", "engraved");
        FolderIcon::RemoveCustomIcon("/data/three");
        auto calls = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)
                                                  : QStringList();
        };
        const QStringList expected = kept ? QStringList{"info --query-writable " + QDir::homePath(),
                                                        "set /data/one metadata::custom-icon file:///icons/engraved.svg",
                                                        "set /data/two metadata::custom-icon file:///icons/engraved.svg",
                                                        "set -t unset /data/three metadata::custom-icon"}
                                          : QStringList{"info --query-writable " + QDir::homePath()};
        QVERIFY(!FolderIcon::CustomIconsKept().has_value());
        QTRY_VERIFY(FolderIcon::CustomIconsKept().has_value());
        QCOMPARE(*FolderIcon::CustomIconsKept(), kept);
        QTRY_COMPARE(calls().size(), expected.size());
        // Later commands find the answer known: no second question.
        FolderIcon::SetCustomIcon("/data/four", "engraved");
        if (kept)
            QTRY_COMPARE(calls().size(), expected.size() + 1);
        else
            QCOMPARE(calls().size(), expected.size());
        QStringList seen = calls();
        QStringList sortedSeen = seen.mid(1);
        sortedSeen.sort();
        QStringList sortedExpected = expected.mid(1);
        if (kept)
            sortedExpected << "set /data/four metadata::custom-icon file:///icons/engraved.svg";
        sortedExpected.sort();
        QCOMPARE(seen.first(), expected.first());
        QCOMPARE(sortedSeen, sortedExpected);

        qputenv("PATH", path);
        FolderIcon::SetPictureResolver({});
        FolderIcon::ForgetSupportForTests();
    }

    void commandRunnerReportsAMissingProgram()
    {
        const auto result = CommandRunner::Run("/nonexistent/program", {});
        QVERIFY(!result.started);
        QCOMPARE(result.exitCode, -1);
    }

    // A failure the user is told of in a window is not printed once more; what is worse than the
    // quieted level, other threads' messages and everything after the call still are, and the
    // logging rules bring the quieted ones back under our category.
    void quietMessagesFileWhatTheCallerShowsUnderItsCategory()
    {
        Printed().clear();
        gTerminal = qInstallMessageHandler(RecordPrinted);
        const auto restore = qScopeGuard([] {
            qInstallMessageHandler(gTerminal);
            QLoggingCategory::setFilterRules(QString());
        });
        {
            QuietMessages quiet(tavrinDesktopLog(), QtWarningMsg);
            qWarning("Unable to detect a web browser to launch 'https://example.com/'");
            qInfo("an info line");
            qCritical("a critical line");
            QThread* other = QThread::create([] { qWarning("another thread's warning"); });
            other->start();
            QVERIFY(other->wait(10000));
            delete other;
            QLoggingCategory::setFilterRules(QStringLiteral("tavrin.desktop.warning=true"));
            qWarning("Unable to detect a launcher for 'file:///x'");
            QLoggingCategory::setFilterRules(QString());
        }
        qWarning("a later warning");
        QCOMPARE(Printed(), (QStringList{QStringLiteral("default|a critical line"),
                                         QStringLiteral("default|another thread's warning"),
                                         QStringLiteral("tavrin.desktop|Unable to detect a launcher for 'file:///x'"),
                                         QStringLiteral("default|a later warning")}));
    }
};

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
