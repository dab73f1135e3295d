#include "base/App.h"
#include "app/AppShell.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "platform/OwnFolders.h"
#include "platform/SpecialFolders.h"

#include "support/HomeAway.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {
// What is on disk now; the lines still waiting in the trace's buffer are not read.
QStringList traceLines()
{
    QFile file(tavrin::TraceLog::FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// The text after the time stamp and the TAB.
QString textOf(const QString& line)
{
    return line.section(QLatin1Char('\t'), 1);
}
} // namespace

class TestTraceLog : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;

    void startTracing()
    {
        App::initLogging();
        App::initTraceLog();
        App::tracingOn = true;
    }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        AppShell::ResetForTests();
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        mHome.reset();
    }

    void linesAreTimeTabTextAndOnlyTheFirst5000CallsWrite()
    {
        // Calls before the file exists count too.
        App::tracelog(QStringLiteral("before"));
        App::tracelog(QStringLiteral("before"));
        startTracing();
        for (int i = 3; i <= 5003; ++i)
            App::tracelog(QStringLiteral("call %1").arg(i));

        tavrin::TraceLog::Flush();
        const QStringList lines = traceLines();
        QCOMPARE(lines.size(), 4998);
        QCOMPARE(textOf(lines.first()), QStringLiteral("call 3"));
        QCOMPARE(textOf(lines.last()), QStringLiteral("call 5000"));
        QVERIFY(!App::tracingOn);
        // Local time of day, no date: digits and the locale's separators only.
        const QRegularExpression stamp(QStringLiteral("^[0-9][0-9:.\\s]*[0-9](\\s?\\S+)?\\tcall 3$"));
        QVERIFY2(stamp.match(lines.first()).hasMatch(), qPrintable(lines.first()));
        QVERIFY(!lines.first().contains(QString::number(QDate::currentDate().year())));
    }

    void textsAreWrittenUnchanged()
    {
        startTracing();
        App::tracelog(QString());
        App::tracelog(QStringLiteral("first\nsecond"));
        App::tracelog(QStringLiteral("ünïcode\t→"));
        App::tracelog(QStringLiteral("plain again"));
        tavrin::TraceLog::Flush();
        const QStringList lines = traceLines();
        QCOMPARE(lines.size(), 5);
        QVERIFY(lines[0].endsWith(QLatin1Char('\t')));
        QCOMPARE(textOf(lines[0]), QString());
        QCOMPARE(textOf(lines[1]), QStringLiteral("first"));
        QCOMPARE(lines[2], QStringLiteral("second"));
        QCOMPARE(textOf(lines[3]), QStringLiteral("ünïcode\t→"));
        QCOMPARE(textOf(lines[4]), QStringLiteral("plain again"));
        // Every line has its own time stamp, whatever the line before it held.
        const QRegularExpression stamp(QStringLiteral("^[0-9][0-9:.\\s]*[0-9](\\s?\\S+)?\\t"));
        for (const int i : {0, 1, 3, 4})
            QVERIFY2(stamp.match(lines[i]).hasMatch(), qPrintable(lines[i]));
        QCOMPARE(tavrin::TraceLog::CallCount(), qint64(4));
    }

    void linesWaitInTheBufferAndReachTheDiskWithinASecondOfTheFirst()
    {
        startTracing();
        App::tracelog(QStringLiteral("first"));
        App::tracelog(QStringLiteral("second"));
        QCOMPARE(traceLines(), QStringList());
        // The first line armed the flush, for no more than the delay. What follows checks the
        // timer the code set, not the wall clock, which a loaded machine stretches.
        QList<QTimer*> armed;
        for (QTimer* timer : qApp->findChildren<QTimer*>())
            if (timer->isActive() && timer->interval() <= tavrin::TraceLog::kFlushDelayMs)
                armed.append(timer);
        QCOMPARE(armed.size(), 1);
        QTimer* flush = armed.first();
        const int leftAtFirst = flush->remainingTime();
        // A line that comes later does not put off the flush of the first ones.
        int leftAtThird = -1;
        QTimer::singleShot(tavrin::TraceLog::kFlushDelayMs / 2, [&] {
            App::tracelog(QStringLiteral("third"));
            leftAtThird = flush->remainingTime();
        });
        QTRY_VERIFY_WITH_TIMEOUT(traceLines().size() >= 2, 60000);
        QVERIFY2(leftAtThird >= 0 && leftAtThird < leftAtFirst, qPrintable(QStringLiteral("%1 %2").arg(leftAtFirst).arg(leftAtThird)));
        QCOMPARE(textOf(traceLines().last()), QStringLiteral("third"));

        // The next line after a flush waits again, and goes out on its own timer.
        QVERIFY(!flush->isActive());
        App::tracelog(QStringLiteral("fourth"));
        QVERIFY(flush->isActive());
        QCOMPARE(traceLines().size(), 3);
        QTRY_COMPARE_WITH_TIMEOUT(traceLines().size(), 4, 60000);
    }

    void theWaitingLinesAreOnDiskWhenTheApplicationCloses()
    {
        startTracing();
        App::tracelog(QStringLiteral("last words"));
        QCOMPARE(traceLines(), QStringList());
        AppShell::Event_Close();
        QCOMPARE(traceLines().size(), 1);
        QCOMPARE(textOf(traceLines().first()), QStringLiteral("last words"));
    }

    void aNewLaunchEmptiesThePreviousFileAndMakesMissingFolders()
    {
        QVERIFY(!QDir(tavrin::platform::SpecialFolders::Logs()).exists());
        startTracing();
        App::tracelog(QStringLiteral("old run"));
        tavrin::TraceLog::Close();
        QCOMPARE(traceLines().size(), 1);

        tavrin::TraceLog::ResetForTests();
        startTracing();
        QCOMPARE(traceLines(), QStringList());
        App::tracelog(QStringLiteral("new run"));
        tavrin::TraceLog::Flush();
        QCOMPARE(traceLines().size(), 1);
        QCOMPARE(textOf(traceLines().first()), QStringLiteral("new run"));
    }

    // What the trace's path reaches changes while it is written: the profile restored from a copy
    // (which holds the trace as it was), or its files restored into the same folder (a restore
    // writes a file beside the trace and renames it over, or removes what the backup lacks). The
    // lines that wait go, at their timed flush, to the file the path reaches then, after what it
    // held.
    void theTraceGoesOnInTheFileItsPathReaches_data()
    {
        QTest::addColumn<QString>("restore");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("the profile restored from a copy") << "profile" << QStringList{QStringLiteral("before"), QStringLiteral("after")};
        QTest::newRow("the trace restored in place") << "file" << QStringList{QStringLiteral("before"), QStringLiteral("after")};
        QTest::newRow("the trace removed by a restore") << "removed" << QStringList{QStringLiteral("after")};
        // Its folder is made again in the Library restored.
        QTest::newRow("the profile restored from a copy without the trace's folder")
            << "profile without logs" << QStringList{QStringLiteral("after")};
    }
    void theTraceGoesOnInTheFileItsPathReaches()
    {
        QFETCH(QString, restore);
        QFETCH(QStringList, texts);
        startTracing();
        App::tracelog(QStringLiteral("before"));
        tavrin::TraceLog::Flush();
        const QString trace = tavrin::TraceLog::FilePath();
        if (restore.startsWith(QLatin1String("profile"))) {
            const QString library = tavrin::platform::SpecialFolders::Library();
            const QString copy = library + QStringLiteral(".copy");
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), library, copy}), 0);
            if (restore.endsWith(QLatin1String("without logs")))
                QVERIFY(QDir(QDir(copy).filePath(QDir(library).relativeFilePath(QFileInfo(trace).path()))).removeRecursively());
            QVERIFY(QDir(library).removeRecursively());
            QVERIFY(QFile::rename(copy, library));
        } else if (restore == QLatin1String("file")) {
            QVERIFY(QFile::copy(trace, trace + QStringLiteral(".new")));
            QCOMPARE(::rename(QFile::encodeName(trace + QStringLiteral(".new")).constData(), QFile::encodeName(trace).constData()), 0);
        } else {
            QVERIFY(QFile::remove(trace));
        }
        App::tracelog(QStringLiteral("after"));
        const auto written = [] {
            QStringList all;
            for (const QString& line : traceLines())
                all << textOf(line);
            return all;
        };
        QTRY_COMPARE_WITH_TIMEOUT(written(), texts, 10000);
    }

    // The home moved away while tavrin runs: nothing is made where it was (no home, no Library, no
    // log folder), and the trace goes on in the file it was written to; once the home is back, in
    // the file there.
    void aTraceWhoseHomeWentAwayMakesNothingThere()
    {
        startTracing();
        App::tracelog(QStringLiteral("before"));
        tavrin::TraceLog::Flush();
        const QString home = mHome->path();
        HomeAway moved(home);
        QVERIFY(moved.Moved());
        const QString movedTrace = moved.Away(tavrin::TraceLog::FilePath());
        App::tracelog(QStringLiteral("away"));
        const auto holds = [](const QString& path, const QByteArray& text) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
        };
        // (Its timed flush follows the path first.)
        QTRY_VERIFY_WITH_TIMEOUT(holds(movedTrace, "\taway\n"), 10000);
        QVERIFY(!QFileInfo::exists(home));
        QVERIFY(!QFileInfo(home).isSymLink());

        QVERIFY(moved.Back());
        App::tracelog(QStringLiteral("back"));
        QTRY_VERIFY_WITH_TIMEOUT(traceLines().size() == 3 && textOf(traceLines().last()) == QLatin1String("back"), 10000);
    }

    // The home's path led, while tavrin runs, into a copy of the profile in a folder other users
    // can change (as one of theirs, or a superuser's profile led into a user's copy): a start
    // would refuse it, so nothing is written or made there; the trace notes why once, in the
    // start's words, and its lines wait. Once the path reaches the user's own folder again, they
    // go on there, with nothing lost.
    void aTraceLedWhereAStartWouldRefuseWritesNothingThereAndGoesOnOnceBack_data()
    {
        QTest::addColumn<bool>("withLogs");
        QTest::newRow("a copy that holds the trace") << true;
        QTest::newRow("a copy without its Logs") << false;
    }
    void aTraceLedWhereAStartWouldRefuseWritesNothingThereAndGoesOnOnceBack()
    {
        QFETCH(bool, withLogs);
        startTracing();
        App::tracelog(QStringLiteral("before"));
        tavrin::TraceLog::Flush();
        const QString home = mHome->path();
        QTemporaryDir others;
        QVERIFY(others.isValid());
        const QString copy = others.filePath(QStringLiteral("home"));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), home, copy}), 0);
        const QString copiedLogs = QDir(copy).filePath(QDir(home).relativeFilePath(tavrin::platform::SpecialFolders::Logs()));
        const QString copiedTrace = QDir(copy).filePath(QDir(home).relativeFilePath(tavrin::TraceLog::FilePath()));
        if (!withLogs)
            QVERIFY(QDir(copiedLogs).removeRecursively());
        const auto read = [](const QString& path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray copied = read(copiedTrace);
        QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0777), 0);
        HomeAway moved(home);
        QVERIFY(moved.Moved());
        QVERIFY(QFile::link(copy, home));
        const QString refusal = tavrin::platform::OwnFolders::ProfileRefusal();
        QVERIFY2(refusal.contains(QStringLiteral("another user could change")), qPrintable(refusal));

        const auto notes = [] {
            QStringList told;
            for (const auto& entry : App::logging->Entries())
                if (entry.mMessage.contains(QStringLiteral("The trace is not written")))
                    told << entry.mMessage;
            return told;
        };
        App::tracelog(QStringLiteral("away"));
        // (Its timed flush looks at the path first.)
        QTRY_COMPARE_WITH_TIMEOUT(notes().size(), 1, 10000);
        QVERIFY2(notes().first().endsWith(refusal), qPrintable(notes().first()));
        App::tracelog(QStringLiteral("still away"));
        tavrin::TraceLog::Follow();
        tavrin::TraceLog::Flush();
        QCOMPARE(notes().size(), 1);
        QCOMPARE(read(copiedTrace), copied);
        QCOMPARE(QFileInfo::exists(copiedLogs), withLogs);

        QVERIFY(QFile::remove(home));
        QVERIFY(moved.Back());
        App::tracelog(QStringLiteral("back"));
        const auto written = [] {
            QStringList all;
            for (const QString& line : traceLines())
                all << textOf(line);
            return all;
        };
        QTRY_COMPARE_WITH_TIMEOUT(written(), (QStringList{QStringLiteral("before"), QStringLiteral("away"), QStringLiteral("still away"),
                                                          QStringLiteral("back")}),
                                  10000);
        QCOMPARE(read(copiedTrace), copied);
        QCOMPARE(notes().size(), 1);
    }

    void aClosedFileWritesNothingAndRaisesNothing()
    {
        startTracing();
        App::tracelog(QStringLiteral("kept"));
        AppShell::Event_Close();
        App::tracelog(QStringLiteral("after close"));
        QCOMPARE(traceLines().size(), 1);
    }

    // Something planted under the trace file's name loses the name; what it leads to keeps its
    // content, and the trace goes to a new private file of its own.
    void aLinkPlantedAtTheTraceFileIsNeverWrittenThrough_data()
    {
        QTest::addColumn<bool>("symbolic");
        QTest::newRow("symbolic link to a document") << true;
        QTest::newRow("hard link to a document") << false;
    }
    void aLinkPlantedAtTheTraceFileIsNeverWrittenThrough()
    {
        QFETCH(bool, symbolic);
        const QString document = QDir(mHome->path()).filePath(QStringLiteral("thesis.txt"));
        QByteArray content;
        for (int i = 1; i <= 2000; ++i)
            content += "line " + QByteArray::number(i) + " of the user's own text\n";
        QFile file(document);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(content), qint64(content.size()));
        file.close();
        const QString trace = tavrin::TraceLog::FilePath();
        QVERIFY(QDir().mkpath(QFileInfo(trace).path()));
        QVERIFY(symbolic ? QFile::link(document, trace)
                         : ::link(QFile::encodeName(document).constData(), QFile::encodeName(trace).constData()) == 0);

        startTracing();
        App::tracelog(QStringLiteral("traced"));
        tavrin::TraceLog::Flush();

        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(trace).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QCOMPARE(info.st_nlink, nlink_t(1));
        QCOMPARE(traceLines().size(), 1);
        QCOMPARE(textOf(traceLines().first()), QStringLiteral("traced"));
    }

    void creationFailuresBecomeOneNoticeEntry_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("Logs is a file") << QStringLiteral("logs")
                                        << QStringLiteral("IOException building path to trace_log file");
        QTest::newRow("trace file is a folder") << QStringLiteral("file")
                                                << QStringLiteral("IOException creating TextOutputStream for trace_log file");
    }
    void creationFailuresBecomeOneNoticeEntry()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, firstLine);
        const QString logs = tavrin::platform::SpecialFolders::Logs();
        if (blocker == QStringLiteral("logs")) {
            QVERIFY(QDir().mkpath(QFileInfo(logs).path()));
            QFile file(logs);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(tavrin::TraceLog::FilePath()));
        }

        startTracing();
        App::tracelog(QStringLiteral("lost"));

        const auto& entries = App::logging->Entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().mSeverity, tavrin::LogLevels::NOTICE);
        QCOMPARE(entries.first().mMessage.section(QLatin1Char('\n'), 0, 0), firstLine);
        QVERIFY(!tavrin::TraceLog::IsOpen());
        QVERIFY(App::tracingOn);
    }
};

QTEST_GUILESS_MAIN(TestTraceLog)
#include "tst_tracelog.moc"
