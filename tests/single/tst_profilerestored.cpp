// The profile an instance runs on is what its path reaches now too, and a start that does not run
// keeps nothing of it: restored from a copy while it runs, a start that reaches it by another path
// hands over; whatever became of the row or its records, two starts by different paths never both
// run; a start touches nothing of another profile's; a start that will not run after all lets go
// before its box; a holder that is no instance is named as what it is.

#include "single/InstanceLock.h"
#include "single/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "support/OwnRuntime.h"
#include "support/InstanceStarts.h"
#include "support/LinkMount.h"
#include "support/RunningProfile.h"
#include "support/TestProcesses.h"
#include "support/TestFiles.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

using tavrin::platform::InstanceLock;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

namespace {

// A folder of the profile's data mounted at a second path while it lives.
// (With what is mounted below it, or a new tmpfs when folder is empty.)
struct Bound {
    std::optional<QScopeGuard<std::function<void()>>> unmount;
    bool Mount(const QString& folder, const QString& at, bool below = false)
    {
        const QStringList how = folder.isEmpty() ? QStringList{QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("none")}
                                                 : QStringList{below ? QStringLiteral("--rbind") : QStringLiteral("--bind"), folder};
        if (!QDir().mkpath(at) || QProcess::execute(QStringLiteral("mount"), how + QStringList{at}) != 0)
            return false;
        unmount.emplace(std::function<void()>([at] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), at}); }));
        return true;
    }
};

// The profile's claims in the row's base (the folder that holds inBase).
QStringList claimsBeside(const QString& inBase)
{
    const QDir base(QFileInfo(inBase).path());
    QStringList claims;
    for (const QString& name : base.entryList({QStringLiteral("profile-*.lock")}, QDir::Files))
        claims << base.filePath(name);
    return claims;
}

} // namespace

class TestProfileRestored : public QObject {
    Q_OBJECT

private slots:
    // The profile restored from a copy while the instance runs (its Library copied, removed and the
    // copy put in its place; or its data folder removed and made again with the copy in it; or a
    // folder three levels above it swapped for a copy; or a copy mounted over the Library): the
    // instance uses its profile by its path, so what the path reaches now is its profile too. A
    // start that reaches it through another path (a bind mount of the
    // data folder, or a link) hands over and ends with 0, and nothing of its start-up runs.
    void aProfileRestoredWhileItRunsIsStillItsOwn_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("restored");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("deep");
        QTest::newRow("the Library restored; a start through a bind mount") << "data" << "library" << "bound" << false;
        QTest::newRow("the data folder made again; a start through a bind mount") << "data" << "data" << "bound" << false;
        QTest::newRow("a folder three levels above swapped for a copy; a start through a bind mount") << "data" << "above" << "bound" << false;
        QTest::newRow("a copy bound over the Library; a start through a bind mount") << "data" << "bound over" << "bound" << false;
        QTest::newRow("a new tmpfs over the Library, the files copied in; a start through a bind mount") << "data" << "tmpfs over" << "bound" << false;
        QTest::newRow("run through a bind mount, the Library restored; a start through a link") << "bound" << "library" << "link" << false;
        QTest::newRow("run through a bind mount, the Library restored; a start straight") << "bound" << "library" << "data" << false;
        // (A path of about 1,500 bytes, each name not ASCII.)
        QTest::newRow("a long path, the Library restored; a start through a link") << "data" << "library" << "link" << true;
        QTest::newRow("a long path, the Library restored; a start through a bind mount") << "data" << "library" << "bound" << true;
    }
    void aProfileRestoredWhileItRunsIsStillItsOwn()
    {
        QFETCH(QString, first);
        QFETCH(QString, restored);
        QFETCH(QString, second);
        QFETCH(bool, deep);
        const TestHome home;
        const OwnRuntime runtime;
        QTemporaryDir base(QStringLiteral("/tmp/tr-XXXXXX"));
        // (The folder three levels above the Library, for a swap there.)
        const QString above = base.filePath(QStringLiteral("above"));
        QString data = QDir(above).filePath(QStringLiteral("data"));
        for (int i = 0; deep && i < 6; ++i)
            data += QLatin1Char('/') + QString(120, QChar(0x15D));
        const QString link = base.filePath(QStringLiteral("link"));
        const QString bound = base.filePath(QStringLiteral("bound"));
        const auto pathOf = [&](const QString& way) { return way == QLatin1String("bound") ? bound : way == QLatin1String("link") ? link : data; };
        QVERIFY(QDir().mkpath(data) && QFile::link(data, link));
        Bound mounted;
        if (first == QLatin1String("bound") || second == QLatin1String("bound")) {
            if (!mounted.Mount(data, bound))
                QSKIP("a folder cannot be mounted at a second path here (it takes the superuser, outside a container)");
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(pathOf(first)));
        const QString library = SpecialFolders::Library();
        QVERIFY(TestFiles::Write(QDir(library).filePath(QStringLiteral("marker")), "the user's"));
        SingleInstance instance(library);
        QVERIFY(instance.Claim());
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);

        const QString inData = QDir(data).filePath(QDir(pathOf(first)).relativeFilePath(library));
        const QString copied = base.filePath(QStringLiteral("copy"));
        const QString swapped = restored == QLatin1String("data") ? data : restored == QLatin1String("above") ? above : inData;
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), swapped, copied}), 0);
        Bound over;
        if (restored.endsWith(QLatin1String(" over"))) {
            // Mounted over the Library: a mount makes no note in any folder.
            const bool tmpfs = restored.startsWith(QLatin1String("tmpfs"));
            if (!over.Mount(tmpfs ? QString() : copied, inData))
                QSKIP("a folder cannot be mounted over another here (it takes the superuser, outside a container)");
            if (tmpfs)
                QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), copied + QStringLiteral("/."), inData}), 0);
        } else if (restored == QLatin1String("above")) {
            // Moved aside, and the copy put in its place.
            QCOMPARE(::rename(QFile::encodeName(swapped).constData(), QFile::encodeName(swapped + QStringLiteral(".old")).constData()), 0);
            QCOMPARE(::rename(QFile::encodeName(copied).constData(), QFile::encodeName(swapped).constData()), 0);
        } else {
            // Removed, and the copy put in its place.
            QVERIFY(QDir(swapped).removeRecursively());
            QCOMPARE(::rename(QFile::encodeName(copied).constData(), QFile::encodeName(swapped).constData()), 0);
        }
        if (restored != QLatin1String("library") && second == QLatin1String("bound")) {
            // The mount reached the folder as it was: the start's is of what the path reaches now.
            mounted.unmount.reset();
            QVERIFY(mounted.Mount(data, bound, true));
        }
        // The instance claims the folder its path reaches now, beside the one it holds.
        QTRY_COMPARE_WITH_TIMEOUT(claimsBeside(instance.SocketPath()).size(), 2, 60000);

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), pathOf(second));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        InstanceStarts::StartOwn(app, {QStringLiteral("tavrin://open/folder")}, environment);
        const auto stop = qScopeGuard([&app] { app.kill(); app.waitForFinished(); });
        QVERIFY2(asked.wait(HangGuard::Ms()), app.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        // (Its end may be seen while the hand-over is waited for.)
        QTRY_VERIFY2_WITH_TIMEOUT(app.state() == QProcess::NotRunning, app.readAllStandardError().constData(), 60000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(QDir(inData).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{QStringLiteral("marker")});
    }

    // An instance runs (this program), and a start of this program reaches its profile by another
    // path (a link, a bind mount of the data folder) after the row's folder was removed (with the
    // instance stopped meanwhile, or not), or after the instance's records were overwritten or cut:
    // the two never both keep running. The start hands over to the running instance, or, when it
    // took the profile while the instance was stopped, the two meet once it goes on and the later
    // ends; the running instance keeps the profile.
    void aStartByAnotherPathNeverRunsBeside_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("fault");
        for (const QString& way : {QStringLiteral("link"), QStringLiteral("bound")}) {
            const QByteArray by = " (through a " + way.toUtf8() + ")";
            QTest::newRow("the row removed, the instance stopped" + by) << way << "row, stopped";
            QTest::newRow("the row removed" + by) << way << "row";
            QTest::newRow("the records overwritten" + by) << way << "overwritten";
            QTest::newRow("the records cut" + by) << way << "cut";
        }
    }
    void aStartByAnotherPathNeverRunsBeside()
    {
        QFETCH(QString, way);
        QFETCH(QString, fault);
        RunningProfile profile;
        QVERIFY2(profile.Start(), profile.first.readAllStandardError().constData());
        QProcess& first = profile.first;
        QTemporaryDir ways(QStringLiteral("/tmp/tw-XXXXXX"));
        const QString at = ways.filePath(way);
        Bound mounted;
        if (way == QLatin1String("link"))
            QVERIFY(QFile::link(profile.data.path(), at));
        else if (!mounted.Mount(profile.data.path(), at))
            QSKIP("a folder cannot be mounted at a second path here (it takes the superuser, outside a container)");
        const QString other = QDir(at).filePath(QDir(profile.data.path()).relativeFilePath(profile.library));
        const QStringList claims = claimsBeside(profile.claim);
        const bool stopped = fault.endsWith(QLatin1String("stopped"));
        if (stopped)
            QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));
        if (fault.startsWith(QLatin1String("row"))) {
            QVERIFY(QDir(QFileInfo(profile.claim).path()).removeRecursively());
            // Kept again (the instance running) before the start: what it finds is what it meets.
            if (!stopped)
                QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(first.processId(), profile.claim)
                                             && std::all_of(claims.cbegin(), claims.cend(),
                                                            [](const QString& claim) { return InstanceLock::HoldingOf(claim).has_value(); }),
                                         60000);
        } else {
            for (const QString& record : claims)
                QVERIFY(fault == QLatin1String("cut") ? ::truncate(QFile::encodeName(record).constData(), 3) == 0
                                                      : TestFiles::Write(record, QByteArray(5000, '\x01') + "\ninstance-0123456789abcdef.sock\n"));
        }

        QProcess second;
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        InstanceStarts::StartFirstInstance(second, other, {QStringLiteral("tavrin://open/folder")});
        if (stopped) {
            // Nothing it can see names a live instance: it takes the profile.
            const QByteArray said = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardOutput, "ready\n");
            QVERIFY2(said.contains("ready\n"), second.readAllStandardError().constData());
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        }
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(second.readAllStandardOutput().contains(stopped ? "superseded\n" : "handed over\n"));
        const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked");
        QVERIFY2(asked.contains("asked"), asked.constData());
        QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(first.processId(), profile.claim), 60000);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The instance's path reaches another folder by a change that no watch of its own is told of
    // (a link in the middle of a chain of relative links re-pointed; a link on a FUSE view
    // re-pointed by its server): a start by the very same path finds that folder's claim free, but
    // finds the instance by the path it recorded, which the start resolves itself. It hands over to
    // that instance, which claims the folder beside the one it holds; while the instance is stopped
    // the start waits for it, as for a held claim, and hands over once it is continued, or names it
    // once the wait is over. The instance of another profile costs nothing: it is not asked.
    void aStartFindsTheInstanceWhosePathChangedUnheard_data()
    {
        QTest::addColumn<bool>("fuse");
        QTest::addColumn<QString>("state");
        for (const bool fuse : {false, true}) {
            const char* change = fuse ? "a link on a FUSE view re-pointed by its server" : "a link in the middle of a chain re-pointed";
            QTest::addRow("%s, the instance running", change) << fuse << QStringLiteral("running");
            QTest::addRow("%s, the instance stopped, then continued", change) << fuse << QStringLiteral("continued");
            QTest::addRow("%s, the instance stopped throughout", change) << fuse << QStringLiteral("stopped");
        }
    }
    void aStartFindsTheInstanceWhosePathChangedUnheard()
    {
        QFETCH(bool, fuse);
        QFETCH(QString, state);
        const InstanceSession session;
        QTemporaryDir base(QStringLiteral("/tmp/tu-XXXXXX"));
        const QString real = base.filePath(QStringLiteral("real"));
        QVERIFY(QDir().mkpath(real + QStringLiteral("/Library")));
        const auto link = [&base](const QByteArray& target, const QString& name) {
            return ::symlink(target.constData(), QFile::encodeName(base.filePath(name)).constData()) == 0;
        };
        std::optional<LinkMount> view;
        QString profile;
        if (fuse) {
            QVERIFY(QDir().mkdir(base.filePath(QStringLiteral("view"))));
            view.emplace(base.filePath(QStringLiteral("view")), "home", QFile::encodeName(real));
            if (!view->ok())
                QSKIP(qPrintable(view->why()));
            profile = base.filePath(QStringLiteral("view/home/Library"));
        } else {
            QVERIFY(link("real", QStringLiteral("mid")) && link("mid", QStringLiteral("lnk")));
            profile = base.filePath(QStringLiteral("lnk/Library"));
        }
        // (And an instance of another profile, which keeps out of it.)
        QProcess first;
        QProcess other;
        const auto stopFirst = qScopeGuard([&first, &other] {
            TestProcesses::Signal(first.processId(), SIGCONT);
            InstanceStarts::Stop(first);
            InstanceStarts::Stop(other);
        });
        InstanceStarts::StartFirstInstance(first, profile);
        InstanceStarts::StartFirstInstance(other, base.filePath(QStringLiteral("other/Library")));
        for (QProcess* started : {&first, &other})
            QVERIFY2(InstanceStarts::ReadUntil(*started, &QProcess::readAllStandardOutput, "ready\n").contains("ready\n"),
                     started->readAllStandardError().constData());
        if (state != QLatin1String("running"))
            QVERIFY(TestProcesses::Signal(first.processId(), SIGSTOP));

        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), real, real + QStringLiteral("2")}), 0);
        if (fuse) {
            view->Point(QFile::encodeName(real + QStringLiteral("2")));
        } else {
            QVERIFY(link("real2", QStringLiteral("mid.tmp")));
            QCOMPARE(::rename(QFile::encodeName(base.filePath(QStringLiteral("mid.tmp"))).constData(),
                              QFile::encodeName(base.filePath(QStringLiteral("mid"))).constData()),
                     0);
        }
        QProcess second;
        const auto stopSecond = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        InstanceStarts::StartFirstInstance(second, profile, {QStringLiteral("tavrin://open/folder")});
        if (state == QLatin1String("stopped")) {
            // Named once the wait is over, never run beside it.
            const bool finished = second.waitForFinished(60000);
            const QByteArray said = second.readAllStandardError();
            QVERIFY2(finished, said.constData());
            QCOMPARE(second.exitCode(), 1);
            QVERIFY2(said.contains(QStringLiteral("refused: Another instance of tavrin holds this profile (process %1")
                                       .arg(first.processId())
                                       .toUtf8()),
                     said.constData());
            QVERIFY2(!second.readAllStandardOutput().contains("ready"), said.constData());
            // Continued, it does not come forward behind that box; it does for the next start.
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
            QProcess third;
            const auto stopThird = qScopeGuard([&third] { InstanceStarts::Stop(third); });
            InstanceStarts::StartFirstInstance(third, profile, {QStringLiteral("tavrin://third")});
            const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://third\n");
            QVERIFY2(asked.contains("asked tavrin://third\n"), (asked + third.readAllStandardError()).constData());
            QVERIFY2(!asked.contains("tavrin://open/folder"), asked.constData());
            return;
        }
        if (state == QLatin1String("continued")) {
            const QByteArray waits = InstanceStarts::ReadUntil(second, &QProcess::readAllStandardError, "waits for it to answer");
            QVERIFY2(waits.contains("waits for it to answer"), waits.constData());
            QCOMPARE(second.state(), QProcess::Running);
            QVERIFY(TestProcesses::Signal(first.processId(), SIGCONT));
        }
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.readAllStandardOutput().contains("handed over\n"), second.readAllStandardError().constData());
        const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "tavrin://open/folder");
        QVERIFY2(asked.contains("tavrin://open/folder"), asked.constData());
        // (Held: the start's, let go, may have left its file.)
        const auto held = [&profile] {
            const QStringList claims = claimsBeside(InstanceStarts::ClaimOf(profile));
            return std::count_if(claims.cbegin(), claims.cend(), [](const QString& claim) { return InstanceLock::HoldingOf(claim).has_value(); });
        };
        QTRY_COMPARE_WITH_TIMEOUT(held(), 3, 60000);
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(other.state(), QProcess::Running);
        QVERIFY(!other.readAllStandardOutput().contains("asked"));
    }

    // The running instance's path led to a folder other users can change (the home swapped for
    // one of mode 0777, as another user could put his own on a path in a shared folder): it claims
    // nothing there, as a start would take nothing there, whether a watch or a start that hands
    // over to it makes it look; it says why once. Once the path reaches a folder of the user's own
    // again, it claims that by itself.
    void theInstanceClaimsNoFolderOthersCanChange()
    {
        const InstanceSession session;
        QTemporaryDir base(QStringLiteral("/tmp/tu-XXXXXX"));
        const auto made = [&base](const QString& name, mode_t mode) {
            return QDir().mkpath(base.filePath(name + QStringLiteral("/Library")))
                   && ::chmod(QFile::encodeName(base.filePath(name)).constData(), mode) == 0;
        };
        const auto moved = [&base](const QString& from, const QString& to) {
            return ::rename(QFile::encodeName(base.filePath(from)).constData(), QFile::encodeName(base.filePath(to)).constData()) == 0;
        };
        QVERIFY(made(QStringLiteral("home"), 0700));
        const QString profile = base.filePath(QStringLiteral("home/Library"));
        QProcess first;
        const auto stop = qScopeGuard([&first] { InstanceStarts::Stop(first); });
        InstanceStarts::StartFirstInstance(first, profile);
        QVERIFY2(InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "ready\n").contains("ready\n"),
                 first.readAllStandardError().constData());
        const auto held = [&profile] {
            const QStringList claims = claimsBeside(InstanceStarts::ClaimOf(profile));
            return std::count_if(claims.cbegin(), claims.cend(), [](const QString& claim) { return InstanceLock::HoldingOf(claim).has_value(); });
        };
        QCOMPARE(held(), 1);

        QVERIFY(made(QStringLiteral("open"), 0777) && moved(QStringLiteral("home"), QStringLiteral("home.old"))
                && moved(QStringLiteral("open"), QStringLiteral("home")));
        QProcess second;
        const auto stopSecond = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        InstanceStarts::StartFirstInstance(second, profile, {QStringLiteral("tavrin://open/folder")});
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        QVERIFY2(second.readAllStandardOutput().contains("handed over\n"), second.readAllStandardError().constData());
        const QByteArray asked = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "tavrin://open/folder");
        QVERIFY2(asked.contains("tavrin://open/folder"), asked.constData());
        // Looked at again before it answered: judged, and not claimed.
        QCOMPARE(held(), 1);
        const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardError, "other users can change it");
        QCOMPARE(said.count("reaches a folder that is not claimed as the profile"), 1);
        QVERIFY2(said.contains("other users can change it"), said.constData());

        QVERIFY(made(QStringLiteral("own"), 0700) && moved(QStringLiteral("home"), QStringLiteral("home.open"))
                && moved(QStringLiteral("own"), QStringLiteral("home")));
        QTRY_COMPARE_WITH_TIMEOUT(held(), 2, 60000);
        QCOMPARE(first.state(), QProcess::Running);
    }

    // The profile swapped for a copy while its instance is stopped, and its socket taken away
    // meanwhile: a start by the same path finds the copy's claim free and nobody to ask, but the
    // path the instance recorded beside its claim reaches the copy, so the start never runs beside
    // it nor takes its socket's name. Continued, the instance claims the copy too and listens again.
    void aStartByAStoppedInstancesPathSwappedUnderItNeverRunsBeside()
    {
        RunningProfile profile;
        QVERIFY2(profile.Start(), profile.first.readAllStandardError().constData());
        const qint64 first = profile.first.processId();
        QVERIFY(TestProcesses::Signal(first, SIGSTOP));
        auto goOn = qScopeGuard([first] { TestProcesses::Signal(first, SIGCONT); });
        const QString socket = InstanceStarts::SocketNamedBy(profile.claim);
        QVERIFY(QFile::remove(socket));
        const QString old = profile.library + QStringLiteral(".old");
        QCOMPARE(::rename(QFile::encodeName(profile.library).constData(), QFile::encodeName(old).constData()), 0);
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), old, profile.library}), 0);

        SingleInstance start(profile.library);
        QVERIFY(!start.Claim({QStringLiteral("tavrin://open")}));
        QVERIFY2(start.Refusal().contains(QStringLiteral("another instance of tavrin, yours, holds this profile")), qPrintable(start.Refusal()));
        QVERIFY(!QFileInfo::exists(socket));

        goOn.dismiss();
        QVERIFY(TestProcesses::Signal(first, SIGCONT));
        QTRY_VERIFY_WITH_TIMEOUT(claimsBeside(profile.claim).size() == 2 && InstanceStarts::KeepsTheProfile(first, profile.claim), 60000);
        QCOMPARE(profile.first.state(), QProcess::Running);
    }

    // Another profile's live instance whose recorded path leads into a folder nobody may enter
    // reaches no folder of the start's: the start runs, and the other's claim stays its own.
    void aStartPassesOverAPathItCannotFollow()
    {
        const InstanceSession session;
        QTemporaryDir profile(QStringLiteral("/tmp/tp-XXXXXX"));
        const QString closed = profile.filePath(QStringLiteral("closed"));
        QVERIFY(QDir().mkpath(closed + QStringLiteral("/Library")) && ::chmod(QFile::encodeName(closed).constData(), 0) == 0);
        const auto open = qScopeGuard([closed] { ::chmod(QFile::encodeName(closed).constData(), 0700); });
        // Its claim held by a live process of ours (this one).
        const QString record = InstanceStarts::ClaimOf(profile.filePath(QStringLiteral("elsewhere")));
        QVERIFY(TestFiles::Write(record, InstanceStarts::ClaimRecord(QCoreApplication::applicationPid(), "tavrin",
                                                                     "instance-0123456789abcdef.sock", closed + QStringLiteral("/Library"))));
        const int held = ::open(QFile::encodeName(record).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
        const auto release = qScopeGuard([held] { ::close(held); });

        SingleInstance start(profile.filePath(QStringLiteral("Library")));
        QVERIFY2(start.Claim(), qPrintable(start.Refusal()));
        QVERIFY(start.ClaimPaths().first() != record);
        QVERIFY(InstanceLock::HoldingOf(record).has_value());
    }

    // A start that took its claim and then will not run (a folder it needs cannot be written, the
    // profile is open to other users) lets go of its claim and its socket before its box is shown: a later start does not hand over to the box, but runs in its place
    // (and here meets the same box).
    void aStartThatWillNotRunLetsGoBeforeItsBox_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("words");
        QTest::newRow("its agents' folder cannot be written") << "agents" << QByteArray("cannot write to its folder");
        QTest::newRow("its profile open to other users") << "open" << QByteArray("other users can change it");
    }
    void aStartThatWillNotRunLetsGoBeforeItsBox()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, words);
        const TestHome home;
        const OwnRuntime runtime;
        const QString library = SpecialFolders::Library();
        if (fault == QLatin1String("agents")) {
            QVERIFY(TestFiles::Write(SpecialFolders::LaunchAgents(), ""));
        } else {
            QVERIFY(QDir().mkpath(library));
            QCOMPARE(::chmod(QFile::encodeName(library).constData(), 0777), 0);
        }
        QProcess refused;
        QProcess later;
        const auto stop = qScopeGuard([&] {
            for (QProcess* app : {&refused, &later}) {
                app->kill();
                app->waitForFinished();
            }
        });
        // What it keeps in the row: its claims and its socket.
        const auto kept = [&runtime] {
            QStringList names;
            for (const QString& item : InstanceStarts::Listing(runtime.path()))
                if (item.contains(QLatin1String("/profile-")) || item.contains(QLatin1String("/instance-")))
                    names << item;
            return names;
        };
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("tavrin.debug.debug=true"));
        const auto says = [](QProcess& app, const QByteArray& wanted) {
            return InstanceStarts::ReadUntil(app, &QProcess::readAllStandardError, wanted);
        };
        InstanceStarts::StartAsAUser(refused, {}, environment);
        const QByteArray said = says(refused, words);
        QVERIFY2(said.contains(words), said.constData());
        // Its box is open, and it keeps nothing.
        QCOMPARE(refused.state(), QProcess::Running);
        QCOMPARE(kept(), QStringList());

        InstanceStarts::StartAsAUser(later, {QStringLiteral("tavrin://open/folder")}, environment);
        const QByteArray laterSaid = says(later, words);
        QVERIFY2(laterSaid.contains(words), laterSaid.constData());
        QCOMPARE(later.state(), QProcess::Running);
        QVERIFY2(!laterSaid.contains("holds this profile"), laterSaid.constData());
    }

    // A lock held by a process that is no instance (nothing listens where an instance would, or a
    // socket is left there that nothing listens at) is named as what holds the profile, with what
    // is so at the socket in words of ours; never "Quit it", as of an instance that is not there.
    void aHolderThatIsNoInstanceIsNamedAsWhatItIs_data()
    {
        QTest::addColumn<bool>("socketLeft");
        QTest::addColumn<QString>("cause");
        QTest::newRow("no socket") << false << QStringLiteral("there is no socket there");
        QTest::newRow("a socket nothing listens at") << true << QStringLiteral("nothing listens at the socket there");
    }
    void aHolderThatIsNoInstanceIsNamedAsWhatItIs()
    {
        QFETCH(bool, socketLeft);
        QFETCH(QString, cause);
        const TestHome home;
        const OwnRuntime runtime;
        QTemporaryDir profile;
        const QString lockPath = InstanceStarts::ClaimOf(profile.path());
        const QByteArray socketName = "instance-0123456789abcdef.sock";
        QVERIFY(TestFiles::Write(lockPath, InstanceStarts::ClaimRecord(QCoreApplication::applicationPid(), "tavrin", socketName, profile.path())));
        // This process holds it, and listens nowhere.
        const int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([held] { ::close(held); });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (socketLeft) {
            // Bound, then closed without its name removed: what an instance killed leaves.
            const QByteArray at = QFile::encodeName(QDir(QFileInfo(lockPath).path()).filePath(QString::fromLatin1(socketName)));
            const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, at.constData(), sizeof address.sun_path - 1);
            QCOMPARE(::bind(left, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            ::close(left);
        }
        SingleInstance next(profile.path());
        QVERIFY(!next.Claim({QStringLiteral("tavrin://open")}));
        const QString refusal = next.Refusal();
        QVERIFY2(refusal.contains(QStringLiteral("holds this profile (process %1").arg(QCoreApplication::applicationPid())), qPrintable(refusal));
        QVERIFY2(refusal.contains(QStringLiteral("no instance of tavrin answers for it")), qPrintable(refusal));
        QVERIFY2(refusal.contains(cause), qPrintable(refusal));
        QVERIFY2(!refusal.contains(QStringLiteral("QLocalSocket")) && !refusal.contains(QStringLiteral("Quit it")), qPrintable(refusal));
        // Left as it was: the holder's.
        QVERIFY(InstanceLock::HoldingOf(lockPath).has_value());
    }
};

INSTANCE_TEST_MAIN(TestProfileRestored)
#include "tst_profilerestored.moc"
