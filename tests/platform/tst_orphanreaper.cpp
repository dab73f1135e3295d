// A process that inherits orphans (here a child subreaper, as the first process of a pid
// namespace is) reaps those that end, and only those: its own QProcess's child keeps its exit
// code for QProcess, also when it ends beside an orphan. Installed twice, the first stays in charge.

#include "platform/OrphanReaper.h"
#include "platform/ProcessFamily.h"
#include "support/KeeperFacts.h"
#include "support/TestFiles.h"
#include "support/TestProcesses.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::OrphanReaper;

namespace {

// Lets whoever waits to read the pipe go on.
bool release(const QString& pipe)
{
    const int writer = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_CLOEXEC);
    const bool written = writer >= 0 && ::write(writer, "go\n", 3) == 3;
    if (writer >= 0)
        ::close(writer);
    return written;
}

// The child of this process that waits on the pipe, left to it by a parent that ended.
qint64 orphanWaitingOn(const QString& pipe)
{
    for (const qint64 child : TestProcesses::ChildrenOf(tavrin::platform::ProcessFamily::Own()))
        if (KeeperFacts::CommandLine(child).contains(QFile::encodeName(pipe)))
            return child;
    return 0;
}

} // namespace

class TestOrphanReaper : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
            QSKIP("this process cannot be made a child subreaper here");
        QVERIFY(OrphanReaper::Inherits());
    }

    void cleanupTestCase() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }

    // The orphan ends after its parent, or beside a child of ours that ends at the same time;
    // with the reaper installed once, or a second time over the first.
    void anOrphanIsReapedAndOurOwnChildKeepsItsEnd_data()
    {
        QTest::addColumn<bool>("beside");
        QTest::addColumn<bool>("twice");
        QTest::newRow("alone") << false << false;
        QTest::newRow("beside our own child's end") << true << false;
        QTest::newRow("installed twice") << true << true;
    }

    void anOrphanIsReapedAndOurOwnChildKeepsItsEnd()
    {
        QFETCH(bool, beside);
        QFETCH(bool, twice);
        struct sigaction before {};
        QCOMPARE(::sigaction(SIGCHLD, nullptr, &before), 0);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString orphanPipe = folder.filePath(QStringLiteral("orphan"));
        const QString childPipe = folder.filePath(QStringLiteral("child"));
        QVERIFY(::mkfifo(QFile::encodeName(orphanPipe).constData(), 0600) == 0);
        QVERIFY(::mkfifo(QFile::encodeName(childPipe).constData(), 0600) == 0);
        std::unique_ptr<OrphanReaper> reaper(OrphanReaper::InstallWhereInherited(nullptr));
        QVERIFY(reaper);
        // Installed again over the first: the signal is still handled, once.
        std::unique_ptr<OrphanReaper> again(twice ? OrphanReaper::InstallWhereInherited(nullptr) : nullptr);

        // A parent that leaves a process waiting on a pipe and ends with 7.
        QProcess parent;
        parent.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sh -c 'read line < \"$0\"' \"$0\" & exit 7"), orphanPipe});
        QVERIFY(parent.waitForFinished(30000));
        QCOMPARE(parent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(parent.exitCode(), 7);
        qint64 orphan = 0;
        QTRY_VERIFY_WITH_TIMEOUT((orphan = orphanWaitingOn(orphanPipe)) > 0, 15000);

        // Our own child, which ends with 9 when let go.
        QProcess child;
        QSignalSpy finished(&child, &QProcess::finished);
        child.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read line < \"$0\"; exit 9"), childPipe});
        QVERIFY(child.waitForStarted(30000));
        if (beside)
            QVERIFY(release(childPipe));
        QVERIFY(release(orphanPipe));
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(orphan)), 15000);
        if (!beside)
            QVERIFY(release(childPipe));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 9);
        // Gone, they leave SIGCHLD as they found it.
        again.reset();
        reaper.reset();
        struct sigaction after {};
        QCOMPARE(::sigaction(SIGCHLD, nullptr, &after), 0);
        QCOMPARE(reinterpret_cast<void*>(after.sa_handler), reinterpret_cast<void*>(before.sa_handler));
    }
};

QTEST_GUILESS_MAIN(TestOrphanReaper)
#include "tst_orphanreaper.moc"
