// The watch on what a path reaches tells of a change to any folder the path goes through, from
// the root down, and of a mount over one or its unmount, as it happens, and it follows the folders
// the path goes through after the change; names beside the path's tell nothing.

#include "platform/PathWatch.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <optional>

#include <algorithm>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

using tavrin::platform::PathWatch;

namespace {

bool moveTo(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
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
    // The path base/top/a/b/Library (top is three levels above the Library). Each change is told,
    // and then a change in what the path reaches now (the Library renamed there) is told too;
    // also where the system gives no watch, by the look that stands in.
    void aChangeToAnyFolderOfThePathIsTold_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("watched");
        QTest::newRow("the Library swapped for a copy") << "swap Library" << true;
        QTest::newRow("a folder three levels above swapped for a copy") << "swap top" << true;
        QTest::newRow("a folder three levels above removed and made again") << "remake top" << true;
        QTest::newRow("a link on the path pointed at a copy") << "link" << true;
        QTest::newRow("a copy mounted over the Library") << "mount Library" << true;
        QTest::newRow("a tmpfs mounted over a folder two levels above") << "tmpfs a" << true;
        QTest::newRow("no watch: a folder three levels above swapped for a copy") << "swap top" << false;
        QTest::newRow("no watch: a copy mounted over the Library") << "mount Library" << false;
    }
    void aChangeToAnyFolderOfThePathIsTold()
    {
        QFETCH(QString, change);
        QFETCH(bool, watched);
        QTemporaryDir base(QDir::temp().filePath(QStringLiteral("pw-XXXXXX")));
        QVERIFY(base.isValid());
        const QString top = base.filePath(QStringLiteral("top"));
        const QString library = base.filePath(QStringLiteral("top/a/b/Library"));
        QVERIFY(QDir().mkpath(library));
        // (For the link: the path goes through "via", a link to top.)
        QVERIFY(QFile::link(top, base.filePath(QStringLiteral("via"))));
        const QString path = change == QLatin1String("link") ? base.filePath(QStringLiteral("via/a/b/Library")) : library;
        QStringList mounted;
        const auto unmount = qScopeGuard([&mounted] {
            for (const QString& at : mounted)
                QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), at});
        });
        std::optional<DescriptorsTaken> taken;
        if (!watched)
            taken.emplace();
        PathWatch watch(path);
        taken.reset();
        QSignalSpy changed(&watch, &PathWatch::changed);
        QSignalSpy noted(&watch, &PathWatch::noted);
        watch.Watch();
        QCOMPARE(noted.size(), watched ? 0 : 1);
        if (!watched)
            QVERIFY2(noted.first().first().toString().contains(QStringLiteral("looked at every")), qPrintable(noted.first().first().toString()));

        const QString copy = base.filePath(QStringLiteral("copy"));
        const QString what = change.section(QLatin1Char(' '), 1) == QLatin1String("Library") ? library
                             : change.endsWith(QLatin1String(" a"))                       ? base.filePath(QStringLiteral("top/a"))
                                                                                           : top;
        if (change.startsWith(QLatin1String("swap"))) {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), what, copy}), 0);
            QVERIFY(moveTo(what, what + QStringLiteral(".old")) && moveTo(copy, what));
        } else if (change.startsWith(QLatin1String("remake"))) {
            QVERIFY(QDir(what).removeRecursively() && QDir().mkpath(library));
        } else if (change == QLatin1String("link")) {
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), top, copy}), 0);
            QVERIFY(QFile::remove(base.filePath(QStringLiteral("via"))) && QFile::link(copy, base.filePath(QStringLiteral("via"))));
        } else {
            const bool tmpfs = change.startsWith(QLatin1String("tmpfs"));
            QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), what, copy}), 0);
            const QStringList how = tmpfs ? QStringList{QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none"), what}
                                          : QStringList{QStringLiteral("--bind"), copy, what};
            if (QProcess::execute(QStringLiteral("mount"), how) != 0)
                QSKIP("a folder cannot be mounted over another here (it takes the superuser, outside a container)");
            mounted << what;
            if (tmpfs)
                QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), copy + QStringLiteral("/."), what}), 0);
        }
        QVERIFY(changed.wait(10000));

        // What the path reaches now is watched: its Library renamed there (or the mount taken
        // away) is told too.
        const qsizetype before = changed.size();
        QVERIFY(QDir(path).exists());
        if (!mounted.isEmpty())
            QCOMPARE(QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mounted.takeLast()}), 0);
        else
            QVERIFY(moveTo(path, path + QStringLiteral(".gone")));
        QTRY_VERIFY_WITH_TIMEOUT(changed.size() > before, 10000);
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
