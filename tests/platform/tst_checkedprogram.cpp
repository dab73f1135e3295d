// The one checked way to run the daemon program: a tree another user could swap or change is never
// run (not for a version, not detached, not by the keeper), the file checked is the file run, and
// a keeper restarting as fast as it can while two trees are exchanged in a loop never runs the
// other tree's program.
#include "platform/CheckedProgram.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::CheckedProgram;
using tavrin::platform::SpecialFolders;

namespace {
// Another local user, as the tests (run as root) can make one.
constexpr uid_t kOtherUser = 65534;

QString readText(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool writeProgram(const QString& path, const QByteArray& script)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(script) != script.size())
        return false;
    file.close();
    return ::chmod(QFile::encodeName(path).constData(), 0700) == 0;
}

// A program that leaves a mark when it runs at all, and says which one it is.
QByteArray markingProgram(const QString& marker, const QByteArray& name)
{
    return "#!/bin/sh\necho " + name + " >> '" + marker.toUtf8() + "'\necho 'tavrind v1.2.3 " + name + "'\n";
}

QString daemonProgram()
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind/bin/tavrind"));
}

bool handOver(const QString& path)
{
    if (::lchown(QFile::encodeName(path).constData(), kOtherUser, kOtherUser) != 0)
        return false;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        if (::lchown(QFile::encodeName(it.next()).constData(), kOtherUser, kOtherUser) != 0)
            return false;
    return true;
}

QString keeperProgram()
{
    return QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrin-keeper");
}
} // namespace

class TestCheckedProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("handing items to another user needs root");
        ::umask(022);
    }

    // Each way another user could have swapped or changed the tree: the daemon program is not
    // run, by none of the ways to run it, and the refusal names the item. Nothing is refused
    // for a sticky folder above ours, nor for a program outside our tree that only its owner can
    // change.
    void aTreeOthersCouldSwapIsNeverRun_data()
    {
        QTest::addColumn<QString>("item");   // relative to the home folder; "" when it may run
        QTest::addColumn<QString>("reason");
        QTest::newRow("good tree") << QString() << QString();
        QTest::newRow("sticky data folder open to others") << QString() << QString();
        QTest::newRow("data folder open to others") << ".local/share" << "can be changed by other users";
        QTest::newRow("home open to the group") << "" << "can be changed by other users";
        QTest::newRow("folder above of another user") << ".local" << "belongs to another user (user id 65534)";
        QTest::newRow("Library of another user") << ".local/share/tavrin/Library" << "belongs to another user (user id 65534)";
        QTest::newRow("folder a link") << ".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin" << "is a link";
        QTest::newRow("program a link") << ".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind"
                                        << "is a link";
        QTest::newRow("program of another user") << ".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind"
                                                 << "belongs to another user (user id 65534)";
        QTest::newRow("program open to the group") << ".local/share/tavrin/Library/Application Support/com.tavrin.tavrind/bin/tavrind"
                                                   << "can be changed by other users";
    }
    void aTreeOthersCouldSwapIsNeverRun()
    {
        QFETCH(QString, item);
        QFETCH(QString, reason);
        TestHome home;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "ours")));
        const QString target = QDir::cleanPath(QDir(home.path()).filePath(item));
        const QByteArray name = QFile::encodeName(target);
        const QString data = QDir(home.path()).filePath(QStringLiteral(".local/share"));
        if (tag == QLatin1String("sticky data folder open to others"))
            QVERIFY(::chmod(QFile::encodeName(data).constData(), 01777) == 0);
        else if (tag.endsWith(QLatin1String("open to others")))
            QVERIFY(::chmod(name.constData(), 0777) == 0);
        else if (tag.endsWith(QLatin1String("open to the group")))
            QVERIFY(::chmod(name.constData(), 0770) == 0);
        else if (tag.endsWith(QLatin1String("of another user")))
            QVERIFY(handOver(target));
        else if (tag.endsWith(QLatin1String("a link"))) {
            // Ours in every other way: only the link is wrong.
            const QString elsewhere = QDir(home.path()).filePath(QStringLiteral("elsewhere"));
            QVERIFY(QDir().rename(target, elsewhere));
            QVERIFY(QFile::link(elsewhere, target));
        }

        CheckedProgram checked(program);
        const QString out = QDir(home.path()).filePath(QStringLiteral("out.txt"));
        QString why;
        const qint64 detached = checked.StartDetached({}, QProcessEnvironment::systemEnvironment(), QString(), out, QString(), &why);
        if (reason.isEmpty()) {
            QVERIFY2(checked.IsOpen(), qPrintable(checked.Refusal() + checked.Failure()));
            const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
            QVERIFY(result.started);
            QCOMPARE(result.exitCode, 0);
            QCOMPARE(result.output, QByteArray("tavrind v1.2.3 ours\n"));
            QVERIFY2(detached > 0, qPrintable(why));
            QTRY_COMPARE(readText(marker), QStringLiteral("ours\nours\n"));
            QCOMPARE(readText(out), QStringLiteral("tavrind v1.2.3 ours\n"));
            return;
        }
        const QString expected = QDir::toNativeSeparators(target) + QLatin1Char(' ') + reason;
        QCOMPARE(checked.Refusal(), expected);
        QVERIFY(!checked.IsOpen());
        QCOMPARE(CheckedProgram::Unsafe(program), expected);
        const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
        QVERIFY(!result.started);
        QCOMPARE(detached, qint64(0));
        QCOMPARE(why, expected);

        // The keeper, asked to keep it running, says why it does not and tries again later.
        QProcess keeper;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("50"));
        keeper.setProcessEnvironment(environment);
        const QString errors = QDir(home.path()).filePath(QStringLiteral("keeper-errors.txt"));
        keeper.setStandardErrorFile(errors);
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("kept.pid")), QString(), QString(), QString(),
                                       QStringLiteral("--"), program});
        const auto stop = qScopeGuard([&] {
            keeper.terminate();
            keeper.waitForFinished(5000);
        });
        QTRY_VERIFY(readText(errors).count(QStringLiteral("cannot start %1: %2").arg(program, expected)) >= 2);
        QVERIFY(!QFileInfo::exists(marker));
    }

    // Outside our tree (the application's own copy) a program is judged as it is: run when only
    // its owner (us or the system) can change it.
    void aProgramOutsideOurTreeIsJudgedAsItIs_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("otherOwner");
        QTest::addColumn<QString>("reason");
        QTest::newRow("ours") << 0755 << false << QString();
        QTest::newRow("open to the group") << 0775 << false << "can be changed by other users";
        QTest::newRow("of another user") << 0755 << true << "belongs to another user (user id 65534)";
    }
    void aProgramOutsideOurTreeIsJudgedAsItIs()
    {
        QFETCH(int, mode);
        QFETCH(bool, otherOwner);
        QFETCH(QString, reason);
        TestHome home;
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = QDir(home.path()).filePath(QStringLiteral("bundle/tavrind"));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "bundled")));
        QVERIFY(::chmod(QFile::encodeName(program).constData(), mode_t(mode)) == 0);
        if (otherOwner)
            QVERIFY(handOver(program));
        CheckedProgram checked(program);
        const tavrin::platform::CommandResult result = checked.Run({}, 10000);
        QCOMPARE(result.started, reason.isEmpty());
        QCOMPARE(checked.Refusal(), reason.isEmpty() ? QString() : program + QLatin1Char(' ') + reason);
        QCOMPARE(QFileInfo::exists(marker), reason.isEmpty());
    }

    // Opened and checked first, the program runs as it was then, whatever has taken its name or
    // its folder's since: never the other one.
    void theFileCheckedIsTheFileRun()
    {
        TestHome home;
        const QString marker = QDir(home.path()).filePath(QStringLiteral("ran"));
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "ours")));
        CheckedProgram checked(program);
        QVERIFY(checked.IsOpen());

        const QString tree = QFileInfo(SpecialFolders::Library()).path();
        QVERIFY(QDir().rename(tree, tree + QStringLiteral("-aside")));
        QVERIFY(QDir().mkpath(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, markingProgram(marker, "other")));
        QVERIFY(handOver(tree));

        const tavrin::platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
        QCOMPARE(result.output, QByteArray("tavrind v1.2.3 ours\n"));
        QCOMPARE(readText(marker), QStringLiteral("ours\n"));
    }

    // A program that does not end is ended at the time-out; the wait is no longer than that.
    void aProgramThatDoesNotEndIsEndedInTime()
    {
        TestHome home;
        const QString program = daemonProgram();
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho waiting\nexec sleep 30\n"));
        QElapsedTimer clock;
        clock.start();
        const tavrin::platform::CommandResult result = CheckedProgram(program).Run({}, 300);
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(result.started);
        QVERIFY(result.timedOut);
        QCOMPARE(result.exitCode, -1);
        QCOMPARE(result.output, QByteArray("waiting\n"));
    }

    // Our tree and another user's are exchanged in a loop while the keeper restarts the program as
    // fast as it may: it runs ours again and again and the other one never.
    void theExchangeLoopNeverRunsTheOtherTree()
    {
        TestHome home;
        const QString ours = QDir(home.path()).filePath(QStringLiteral("ours"));
        const QString theirs = QDir(home.path()).filePath(QStringLiteral("theirs"));
        const QString program = daemonProgram();
        const QString tree = QFileInfo(SpecialFolders::Library()).path();
        const QString other = tree + QStringLiteral("-other");
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho run >> '" + ours.toUtf8() + "'\n"));
        // The other tree: the same names, another user's, with a program that leaves its mark.
        QVERIFY(QDir().rename(tree, tree + QStringLiteral("-aside")));
        QVERIFY(tavrin::platform::PrivateFiles::MakeFolder(QFileInfo(program).path()));
        QVERIFY(writeProgram(program, "#!/bin/sh\necho run >> '" + theirs.toUtf8() + "'\n"));
        QVERIFY(handOver(tree));
        QVERIFY(QDir().rename(tree, other));
        QVERIFY(QDir().rename(tree + QStringLiteral("-aside"), tree));

        std::atomic<bool> exchanging{true};
        std::atomic<int> exchanges{0};
        const QByteArray a = QFile::encodeName(tree);
        const QByteArray b = QFile::encodeName(other);
        std::thread exchanger([&] {
            while (exchanging) {
                if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                    ++exchanges;
            }
        });
        QProcess keeper;
        const auto stop = qScopeGuard([&] {
            exchanging = false;
            exchanger.join();
            keeper.terminate();
            keeper.waitForFinished(5000);
        });
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIN_KEEPER_THROTTLE_MS"), QStringLiteral("0"));
        keeper.setProcessEnvironment(environment);
        const QString errors = QDir(home.path()).filePath(QStringLiteral("keeper-errors.txt"));
        keeper.setStandardErrorFile(errors);
        keeper.start(keeperProgram(), {QDir(home.path()).filePath(QStringLiteral("kept.pid")), QString(), QString(), QString(),
                                       QStringLiteral("--"), program});
        QTRY_VERIFY_WITH_TIMEOUT(readText(ours).count(QLatin1Char('\n')) >= 100, 30000);
        exchanging = false;
        QVERIFY(exchanges > 100);
        // The other tree stood there at some of the checks, and was refused.
        QVERIFY(readText(errors).contains(QStringLiteral("belongs to another user")));
        QVERIFY2(!QFileInfo::exists(theirs), qPrintable(readText(theirs)));
    }
};

QTEST_GUILESS_MAIN(TestCheckedProgram)
#include "tst_checkedprogram.moc"
