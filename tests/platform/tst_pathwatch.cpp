// The watch on what a path reaches tells of a change to any step of the path's resolution, from
// the root down (each folder it goes through and each link met on the way), and of a mount over a
// folder or its unmount, as it happens, and it follows the steps the path takes after the change;
// names beside the path's tell nothing, and mounts elsewhere cost a few reads of the mount table.

#include "platform/PathWatch.h"

#include "support/AsAUser.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::PathWatch;

namespace {

bool moveTo(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The link at name pointed at target, by a rename over it as a user's `ln -s; mv -T` does.
bool repoint(const QString& name, const QString& target)
{
    const QString made = name + QStringLiteral(".tmp");
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(made).constData()) == 0 && moveTo(made, name);
}

bool mountOver(const QString& at, const QString& from = {})
{
    return from.isEmpty() ? ::mount("none", QFile::encodeName(at).constData(), "tmpfs", 0, nullptr) == 0
                          : ::mount(QFile::encodeName(from).constData(), QFile::encodeName(at).constData(), nullptr, MS_BIND, nullptr) == 0;
}

// Every descriptor this process may open taken while it lives, so nothing made meanwhile gets a
// watch or the mount table (as where the system's watches are all in use); given back after.
class DescriptorsTaken {
public:
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &mBefore);
        rlimit fewer = mBefore;
        fewer.rlim_cur = std::min<rlim_t>(mBefore.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &fewer);
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            mTaken << fd;
    }
    ~DescriptorsTaken()
    {
        for (const int fd : mTaken)
            ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &mBefore);
    }

private:
    rlimit mBefore {};
    QList<int> mTaken;
};

} // namespace

class TestPathWatch : public QObject {
    Q_OBJECT

private slots:
    // The path base/top/a/b/Library (top is three levels above the Library), as given or reached
    // through links: via -> /…/top; lnk -> mid -> top; deep -> hop/a with hop -> top (relative);
    // or base/loop/Library, where loop -> loop2 -> loop reaches nothing until loop2 -> top/a/b.
    // Each change is told, and then a change in what the path reaches now (the Library renamed
    // there) is told too; also where the system gives no watch, by the look that stands in (every
    // descriptor taken over the change, made by calls that need none).
    void aChangeToAnyStepOfThePathIsTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("watched");
        QTest::newRow("the Library swapped for a copy") << "swap Library" << true;
        QTest::newRow("a folder three levels above swapped for a copy") << "swap top" << true;
        QTest::newRow("a folder three levels above removed and made again") << "remake top" << true;
        QTest::newRow("a link on the path pointed at a copy") << "link via" << true;
        QTest::newRow("the middle link of a chain pointed at a copy") << "link mid" << true;
        QTest::newRow("a link inside a link's target pointed at a copy") << "link hop" << true;
        QTest::newRow("a loop of links broken") << "link loop2" << true;
        QTest::newRow("a copy mounted over the Library") << "mount Library" << true;
        QTest::newRow("a tmpfs mounted over a folder two levels above") << "tmpfs a" << true;
        QTest::newRow("no watch: a folder three levels above swapped for a copy") << "swap top" << false;
        QTest::newRow("no watch: the middle link of a chain pointed at a copy") << "link mid" << false;
        QTest::newRow("no watch: a copy mounted over the Library") << "mount Library" << false;
    }
    void aChangeToAnyStepOfThePathIsTold()
    {
        QFETCH(QString, change);
        QFETCH(bool, watched);
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        QVERIFY(base.isValid());
        const QString top = base.filePath(QStringLiteral("top"));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        QVERIFY(QDir().mkpath(library));
        QVERIFY(QFile::link(top, base.filePath(QStringLiteral("via"))));
        QVERIFY(QFile::link(QStringLiteral("top"), base.filePath(QStringLiteral("mid"))));
        QVERIFY(QFile::link(QStringLiteral("mid"), base.filePath(QStringLiteral("lnk"))));
        QVERIFY(QFile::link(QStringLiteral("top"), base.filePath(QStringLiteral("hop"))));
        QVERIFY(QFile::link(QStringLiteral("hop/a"), base.filePath(QStringLiteral("deep"))));
        QVERIFY(QFile::link(QStringLiteral("loop2"), base.filePath(QStringLiteral("loop"))));
        QVERIFY(QFile::link(QStringLiteral("loop"), base.filePath(QStringLiteral("loop2"))));
        const QString link = change.startsWith(QLatin1String("link")) ? base.filePath(change.section(QLatin1Char(' '), 1)) : QString();
        const QString path = link.endsWith(QLatin1String("via"))   ? base.filePath(QStringLiteral("via/a/b/Library"))
                             : link.endsWith(QLatin1String("mid")) ? base.filePath(QStringLiteral("lnk/a/b/Library"))
                             : link.endsWith(QLatin1String("hop")) ? base.filePath(QStringLiteral("deep/b/Library"))
                             : link.endsWith(QLatin1String("loop2")) ? base.filePath(QStringLiteral("loop/Library"))
                                                                     : library;
        const QString what = change.endsWith(QLatin1String(" Library")) ? library
                             : change.endsWith(QLatin1String(" a"))      ? base.filePath(QStringLiteral("top/a"))
                                                                         : top;
        // (Made before the watch: a copy of what the change puts in place.)
        const QString copy = base.filePath(QStringLiteral("copy"));
        if (!change.startsWith(QLatin1String("remake")) && !change.startsWith(QLatin1String("tmpfs")))
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), what, copy}), 0);
        QStringList mounted;
        const auto unmount = qScopeGuard([&mounted] {
            for (const QString& at : mounted)
                ::umount2(QFile::encodeName(at).constData(), MNT_DETACH);
        });
        std::optional<DescriptorsTaken> taken;
        if (!watched)
            taken.emplace();
        PathWatch watch(path);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        QCOMPARE(noted.size(), watched ? 0 : 1);
        if (!watched)
            QVERIFY2(noted.first().first().toString().contains(QStringLiteral("looked at every")), qPrintable(noted.first().first().toString()));

        if (change.startsWith(QLatin1String("swap"))) {
            QVERIFY(moveTo(what, what + QStringLiteral(".old")) && moveTo(copy, what));
        } else if (change.startsWith(QLatin1String("remake"))) {
            QVERIFY(QDir(what).removeRecursively() && QDir().mkpath(library));
        } else if (!link.isEmpty()) {
            QVERIFY(repoint(link, link.endsWith(QLatin1String("via"))     ? copy
                                  : link.endsWith(QLatin1String("loop2")) ? QStringLiteral("top/a/b")
                                                                          : QStringLiteral("copy")));
        } else {
            const bool tmpfs = change.startsWith(QLatin1String("tmpfs"));
            if (!mountOver(what, tmpfs ? QString() : copy))
                QSKIP("a folder cannot be mounted over another here (it takes the superuser, outside a container)");
            mounted << what;
            if (tmpfs)
                QVERIFY(QDir().mkpath(library));
        }
        QVERIFY(changed.wait(HangGuard::Ms()));
        taken.reset();

        // What the path reaches now is watched: its Library renamed there (or the mount taken
        // away) is told too.
        const qsizetype before = changed.size();
        QVERIFY(QDir(path).exists());
        if (!mounted.isEmpty())
            QCOMPARE(::umount2(QFile::encodeName(mounted.takeLast()).constData(), MNT_DETACH), 0);
        else
            QVERIFY(moveTo(path, path + QStringLiteral(".gone")));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > before, 60000);
    }

    // A ".." goes up from what the names before it reach, as the kernel takes it: the path
    // base/up/../Library with up -> top/a/b/c reaches top/a/b/Library, never base/Library. A swap
    // of the folder the link's target goes up to, or the link pointed at a copy, is told; and then
    // the Library renamed in what the path reaches now.
    void aChangeBeyondALinkAndItsDotDotIsTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("the folder a link's target goes up to swapped for a copy") << "swap";
        QTest::newRow("the link before the .. pointed at a copy") << "link";
    }
    void aChangeBeyondALinkAndItsDotDotIsTold()
    {
        QFETCH(QString, change);
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        QVERIFY(base.isValid());
        const QString up = base.filePath(QStringLiteral("up"));
        const QString b = base.filePath(QStringLiteral("top/a/b"));
        QVERIFY(QDir().mkpath(b + QStringLiteral("/Library")) && QDir().mkpath(b + QStringLiteral("/c")));
        QVERIFY(QFile::link(QStringLiteral("top/a/b/c"), up));
        const QString copy = base.filePath(QStringLiteral("copy"));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), change == QLatin1String("swap") ? b : base.filePath(QStringLiteral("top")), copy}), 0);
        const QString path = up + QStringLiteral("/../Library");
        struct stat reached {};
        struct stat library {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &reached) == 0 && ::stat(QFile::encodeName(b + QStringLiteral("/Library")).constData(), &library) == 0);
        QVERIFY(reached.st_ino == library.st_ino && reached.st_dev == library.st_dev);

        PathWatch watch(path);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        QCOMPARE(noted.size(), 0);
        if (change == QLatin1String("swap"))
            QVERIFY(moveTo(b, b + QStringLiteral(".old")) && moveTo(copy, b));
        else
            QVERIFY(repoint(up, QStringLiteral("copy/a/b/c")));
        QVERIFY2(changed.wait(60000), "the change was not told");

        const qsizetype before = changed.size();
        QVERIFY(moveTo(path, path + QStringLiteral(".gone")));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > before, 60000);
    }

    // Started where the system gives no watch (every descriptor taken), the watch looks at the
    // path in its place; once a watch can be had it takes one, says so, and stops looking: a change
    // is then told by the watch itself.
    void aWatchStartedWithoutOneTakesItOnceItCan()
    {
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        const QString top = base.filePath(QStringLiteral("top"));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        QVERIFY(QDir().mkpath(library));
        std::optional<DescriptorsTaken> taken(std::in_place);
        PathWatch watch(library);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        taken.reset();
        QCOMPARE(noted.size(), 1);
        QVERIFY2(noted.first().first().toString().contains(QStringLiteral("the system gives no watch")), qPrintable(noted.first().first().toString()));
        QTRY_COMPARE_WITH_TIMEOUT(noted.size(), 2, 60000);
        QCOMPARE(noted.last().first().toString(), QString());
        // (One change for what may have come while it was looked at.)
        QCOMPARE(changed.size(), 1);
        QVERIFY(moveTo(top, top + QStringLiteral(".old")));
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 2, 60000);
    }

    // Where a folder of the path cannot be read (no watch can be set on it), the path is looked at:
    // a swap is told once, whether a watch on a folder above saw it too or only the look did, and
    // the looks read the mount table only when its notice said it changed.
    void aSwapSeenWhileLookingIsToldOnce_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::newRow("a watched folder above the unreadable one") << "top";
        QTest::newRow("a folder in the unreadable one") << "top/a/b";
    }
    void aSwapSeenWhileLookingIsToldOnce()
    {
        QFETCH(QString, swapped);
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        const QString what = base.filePath(swapped);
        const QString copy = base.filePath(QStringLiteral("copy"));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        QVERIFY(QDir().mkpath(library));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), what, copy}), 0);
        // a (and its copy) can be gone through, not read.
        const QStringList unreadable = {base.filePath(QStringLiteral("top/a")), base.filePath(QStringLiteral("copy/a")),
                                        base.filePath(QStringLiteral("top.old/a"))};
        const auto readable = qScopeGuard([&unreadable] {
            for (const QString& folder : unreadable)
                ::chmod(QFile::encodeName(folder).constData(), 0755);
        });
        for (const QString& folder : unreadable)
            ::chmod(QFile::encodeName(folder).constData(), 0311);
        // (The superuser reads every folder: not while this lives.)
        AsAUser asAUser;
        QVERIFY(asAUser.ok() || ::geteuid() != 0);
        PathWatch watch(library);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        QCOMPARE(noted.size(), 1);
        QVERIFY2(noted.first().first().toString().contains(QStringLiteral("cannot be watched")), qPrintable(noted.first().first().toString()));

        QVERIFY(moveTo(what, what + QStringLiteral(".old")) && moveTo(copy, what));
        QVERIFY(changed.wait(HangGuard::Ms()));
        // (Nothing to wait for that would come: a few looks.)
        QTest::qWait(3 * PathWatch::kLookMs);
        QCOMPARE(changed.size(), 1);
        const PathWatch::Costs costs = watch.CostsSoFar();
        QVERIFY2(costs.mountReads <= 1 + costs.mountNotices, qPrintable(QStringLiteral("%1 reads, %2 notices").arg(costs.mountReads).arg(costs.mountNotices)));
    }

    // A storm of mounts elsewhere (a mount and its unmount, again and again) tells nothing, and
    // wakes the watch once a coalescing wait at most: each wake-up costs one read of the mount
    // table, before the next can come.
    void aStormOfMountsElsewhereCostsAFewReads()
    {
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        const QByteArray elsewhere = QFile::encodeName(base.filePath(QStringLiteral("elsewhere")));
        QVERIFY(QDir().mkpath(library) && QDir().mkpath(QString::fromLocal8Bit(elsewhere)));
        if (!mountOver(QString::fromLocal8Bit(elsewhere)))
            QSKIP("a folder cannot be mounted over another here (it takes the superuser, outside a container)");
        QCOMPARE(::umount2(elsewhere.constData(), 0), 0);
        PathWatch watch(library);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        QCOMPARE(noted.size(), 0);

        constexpr int kMounts = 1500;
        std::atomic<bool> done = false;
        std::thread storm([&elsewhere, &done] {
            for (int i = 0; i < kMounts; ++i) {
                if (::mount("none", elsewhere.constData(), "tmpfs", 0, nullptr) == 0)
                    ::umount2(elsewhere.constData(), 0);
            }
            done = true;
        });
        const auto joined = qScopeGuard([&storm] { storm.join(); });
        QTRY_VERIFY_WITH_TIMEOUT(done, 120000);
        const PathWatch::Costs costs = watch.CostsSoFar();
        const QString counted = QStringLiteral("%1 reads, %2 notices").arg(costs.mountReads).arg(costs.mountNotices);
        // (The first read is the watch's start; the last notice may still wait for its read.)
        QVERIFY2(costs.mountNotices <= costs.mountReads, qPrintable(counted));
        QVERIFY2(costs.mountReads <= kMounts / 10, qPrintable(counted));
        QCOMPARE(changed.size(), 0);
    }

    // Names made, written, renamed and removed beside the path's in each of its folders, and in the
    // Library itself, tell nothing; nor does a mount made and taken away elsewhere or below the
    // Library (where mounts can be made).
    void namesBesideThePathTellNothing()
    {
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        QVERIFY(QDir().mkpath(library));
        PathWatch watch(library);
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        for (const QString& folder : {base.path(), base.filePath(QStringLiteral("top")), base.filePath(QStringLiteral("top/a")),
                                      base.filePath(QStringLiteral("top/a/b")), library}) {
            const QString beside = QDir(folder).filePath(QStringLiteral("beside"));
            QFile file(beside);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
            file.close();
            QVERIFY(moveTo(beside, beside + QStringLiteral("2")) && QDir().mkdir(beside) && QDir().rmdir(beside));
            QVERIFY(QFile::remove(beside + QStringLiteral("2")));
        }
        for (const QString& at : {base.filePath(QStringLiteral("elsewhere")), QDir(library).filePath(QStringLiteral("below"))}) {
            QVERIFY(QDir().mkpath(at));
            if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), at}) == 0)
                QCOMPARE(QProcess::execute(QStringLiteral("umount"), {at}), 0);
        }
        // (Nothing to wait for that would come: a few times the coalescing wait.)
        QTest::qWait(4 * PathWatch::kCoalesceMs);
        QCOMPARE(changed.size(), 0);
        // Every folder of the path was watched: nothing is looked at in place of a watch.
        QCOMPARE(noted.size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPathWatch)
#include "tst_pathwatch.moc"
