// One instance per profile: a later start finds the running one and hands
// over to it (its arguments whole), ends with 0 and makes nothing, whatever became of the lock, the
// profile or its path and whatever the start's environment; another profile is its own first.

#include "platform/SpecialFolders.h"
#include "single/RuntimeFolder.h"
#include "single/SingleInstance.h"
#include "support/InstanceSession.h"
#include "support/InstanceStarts.h"
#include "support/OwnRuntime.h"
#include "support/RunningProfile.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

using tavrin::platform::RuntimeFolder;
using tavrin::platform::SingleInstance;
using tavrin::platform::SpecialFolders;

class TestStartsHandOver : public QObject {
    Q_OBJECT

private slots:
    // A start, the second for the same profile, asks the first to come
    // forward (with its arguments) and ends at once; nothing of its own start-up runs. The claim
    // and the socket it names are in the row's base; nothing of them, and nothing at all, is made
    // in the profile. Its arguments pass whole, whatever they hold (the words the
    // channel itself says among them).
    void secondStartBringsTheFirstForwardAndEnds_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("a link") << QStringList{QStringLiteral("tavrin://open/folder")};
        QTest::newRow("a control character and the meeting word") << QStringList{QStringLiteral("\x01meet")};
        QTest::newRow("the channel's words") << QStringList{QStringLiteral("meet"), QStringLiteral("start")};
    }

    void secondStartBringsTheFirstForwardAndEnds()
    {
        QFETCH(QStringList, arguments);
        InstanceSession session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        QVERIFY(QFile::exists(first.SocketPath()));
        const QString claim = InstanceStarts::ClaimOf(SpecialFolders::Library());
        QCOMPARE(first.ClaimPaths(), QStringList{claim});
        QCOMPARE(InstanceStarts::SocketNamedBy(claim), first.SocketPath());
        QVERIFY(RuntimeFolder::IsPrivate(QFileInfo(first.SocketPath()).path()));
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        InstanceStarts::StartOwn(second, arguments);
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), arguments);
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // Its start-up never ran: nothing was made in the profile.
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
    }

    // The claim of a live instance removed, or replaced by a file nobody holds: the instance takes
    // it back, and a later start finds the instance where it listens, hands over and ends; no
    // second instance runs beside the first.
    void aLiveInstanceTakesItsClaimBack_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced") << true;
    }

    void aLiveInstanceTakesItsClaimBack()
    {
        QFETCH(bool, replaced);
        InstanceSession session;
        SingleInstance first(SpecialFolders::Library());
        QVERIFY(first.Claim());
        const QString lockPath = first.ClaimPaths().first();
        const QByteArray record = TestFiles::Read(lockPath);
        QVERIFY(QFile::remove(lockPath));
        if (replaced) {
            QVERIFY(TestFiles::Write(lockPath, "1\ntavrin\nelsewhere\n"));
            QCOMPARE(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(InstanceStarts::KeepsTheProfile(QCoreApplication::applicationPid(), lockPath), 60000);
        QCOMPARE(TestFiles::Read(lockPath), record);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);

        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForStarted(), qPrintable(second.errorString()));
        QVERIFY2(asked.wait(HangGuard::Ms()), second.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY_WITH_TIMEOUT(second.state() == QProcess::NotRunning, 60000);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
    }

    // Every start of the user meets the running instance whatever its environment: with or without
    // a session's runtime folder, under another temporary folder (a long one too), through a link to
    // the data folder or straight to it, or through the path where a moved data folder left a link.
    // It hands over and ends with 0, making nothing.
    void everyStartMeetsTheInstanceWhateverItsEnvironment_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::newRow("a session's runtime folder, then none") << QStringLiteral("runtime") << QStringLiteral("direct");
        QTest::newRow("none, then a session's runtime folder") << QStringLiteral("direct") << QStringLiteral("runtime");
        QTest::newRow("two temporary folders, the second long") << QStringLiteral("temporary") << QStringLiteral("long temporary");
        QTest::newRow("the data folder through a link, then straight") << QStringLiteral("link") << QStringLiteral("direct");
        QTest::newRow("the data folder straight, then through a link") << QStringLiteral("direct") << QStringLiteral("link");
        QTest::newRow("the data folder moved, a link left at its path") << QStringLiteral("direct") << QStringLiteral("moved");
        QTest::newRow("the data folder moved, the link to a copy") << QStringLiteral("direct") << QStringLiteral("copy");
        // A profile is the folder on disk, whatever path its start was given.
        QTest::newRow("the data folder renamed, its link pointed at the new name") << QStringLiteral("link") << QStringLiteral("relinked");
        QTest::newRow("the data folder through a bind mount") << QStringLiteral("direct") << QStringLiteral("bound");
        QTest::newRow("a name of the row made private after the start") << QStringLiteral("direct") << QStringLiteral("row made private");
        // The profile made after the start (as the application makes it in its first seconds): it
        // is the instance's from then on, wherever it goes.
        QTest::newRow("the profile made after the start, its data folder moved, the new place given")
            << QStringLiteral("unmade") << QStringLiteral("moved away");
        QTest::newRow("the profile made after the start, then through a bind mount") << QStringLiteral("unmade") << QStringLiteral("bound");
    }

    void everyStartMeetsTheInstanceWhateverItsEnvironment()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        InstanceSession session;
        QTemporaryDir base(QStringLiteral("/tmp/te-XXXXXX"));
        const QString data = base.filePath(QStringLiteral("data"));
        const QString link = base.filePath(QStringLiteral("link"));
        const QString runtime = base.filePath(QStringLiteral("runtime"));
        QString longTemporary = base.filePath(QStringLiteral("t"));
        longTemporary += QString(150 - int(longTemporary.size()), QLatin1Char('t'));
        for (const QString& folder : {data, runtime, base.filePath(QStringLiteral("temporary")), longTemporary})
            QVERIFY(QDir().mkpath(folder) && ::chmod(QFile::encodeName(folder).constData(), 0700) == 0);
        QVERIFY(QFile::link(data, link));
        const QString bound = base.filePath(QStringLiteral("bound"));
        const QString elsewhere = base.filePath(QStringLiteral("elsewhere"));
        if (first == QLatin1String("unmade"))
            QVERIFY(QDir(data).removeRecursively());
        auto environmentOf = [&](const QString& what) {
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            environment.insert(QStringLiteral("XDG_DATA_HOME"), what == QLatin1String("link") || what == QLatin1String("relinked") ? link
                                                                : what == QLatin1String("bound")                                 ? bound
                                                                : what == QLatin1String("moved away")                            ? elsewhere
                                                                                                                                 : data);
            if (what == QLatin1String("runtime"))
                environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
            if (what.endsWith(QLatin1String("temporary")))
                environment.insert(QStringLiteral("TMPDIR"), what == QLatin1String("temporary") ? base.filePath(QStringLiteral("temporary"))
                                                                                                : longTemporary);
            return environment;
        };
        // This process is the first start, in its environment.
        const QProcessEnvironment firstEnvironment = environmentOf(first);
        const QByteArray savedTemporary = qgetenv("TMPDIR");
        const bool hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
        const auto restore = qScopeGuard([&] {
            hadTemporary ? qputenv("TMPDIR", savedTemporary) : qunsetenv("TMPDIR");
        });
        for (const char* name : {"XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const QString value = firstEnvironment.value(QLatin1String(name));
            firstEnvironment.contains(QLatin1String(name)) ? qputenv(name, QFile::encodeName(value)) : qunsetenv(name);
        }
        // The first name of the row not private at the start (another mode), made private later.
        const QString firstOfRow = QDir(session.runtime.path()).filePath(QStringLiteral("tavrin-%1").arg(::getuid()));
        if (second == QLatin1String("row made private"))
            QVERIFY(::mkdir(QFile::encodeName(firstOfRow).constData(), 0755) == 0 && ::chmod(QFile::encodeName(firstOfRow).constData(), 0755) == 0);
        SingleInstance instance(SpecialFolders::Library());
        QVERIFY(instance.Claim());
        QSignalSpy asked(&instance, &SingleInstance::activationRequested);
        if (first == QLatin1String("unmade")) {
            QVERIFY(QDir().mkpath(SpecialFolders::Library()));
            instance.HoldProfile();
        }
        if (second == QLatin1String("moved away")) {
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(elsewhere).constData()), 0);
            QVERIFY(QFile::link(elsewhere, data));
        }
        if (second == QLatin1String("row made private")) {
            QVERIFY(!instance.SocketPath().startsWith(firstOfRow + QLatin1Char('/')));
            QCOMPARE(::chmod(QFile::encodeName(firstOfRow).constData(), 0700), 0);
        }
        if (second == QLatin1String("relinked")) {
            const QString renamed = base.filePath(QStringLiteral("renamed"));
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(renamed).constData()), 0);
            QVERIFY(QFile::remove(link) && QFile::link(renamed, link));
        }
        std::optional<QScopeGuard<std::function<void()>>> unmount;
        if (second == QLatin1String("bound")) {
            QVERIFY(QDir().mkpath(bound));
            if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("--bind"), data, bound}) != 0)
                QSKIP("a folder cannot be mounted at a second path here (it takes the superuser, outside a container)");
            unmount.emplace(std::function<void()>([bound] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), bound}); }));
        }
        if (second == QLatin1String("moved") || second == QLatin1String("copy")) {
            // Moved to another place (another disk, in a user's eyes) while it runs, a link left at
            // its path; or the link then led to a copy of it.
            const QString moved = base.filePath(QStringLiteral("moved"));
            QCOMPARE(::rename(QFile::encodeName(data).constData(), QFile::encodeName(moved).constData()), 0);
            if (second == QLatin1String("copy"))
                QVERIFY(QDir().mkpath(base.filePath(QStringLiteral("copy"))));
            QVERIFY(QFile::link(second == QLatin1String("copy") ? base.filePath(QStringLiteral("copy")) : moved, data));
        }
        const QStringList before = InstanceStarts::Listing(base.path());

        QProcess app;
        InstanceStarts::StartOwn(app, {QStringLiteral("tavrin://open/folder")}, environmentOf(second));
        const auto stop = qScopeGuard([&app] { InstanceStarts::Stop(app); });
        QVERIFY2(asked.wait(HangGuard::Ms()), app.readAllStandardError().constData());
        QCOMPARE(asked.first().first().toStringList(), QStringList{QStringLiteral("tavrin://open/folder")});
        QTRY_VERIFY2_WITH_TIMEOUT(app.state() == QProcess::NotRunning, app.readAllStandardError().constData(), 60000);
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // (Qt's own start-up makes its runtime folder in the temporary folder when the session
        // names none, as every Qt program does: not ours.)
        const QStringList qtsOwn = InstanceStarts::Listing(base.path()).filter(QRegularExpression(QStringLiteral("^[^/]+/runtime-[^/ ]+ \\d+$")));
        QStringList made = InstanceStarts::Listing(base.path());
        for (const QString& qts : qtsOwn)
            made.removeOne(qts);
        QCOMPARE(made.join(QLatin1Char('\n')), before.join(QLatin1Char('\n')));
    }

    // The profile moved away for a few seconds and back while the instance runs (a user setting it
    // aside, a tool renaming it away and back): nothing is made in the gap, it is afterwards
    // exactly what was put back, and a start, in the gap and after it,
    // hands over to the running one (0) and makes nothing.
    void theProfileMovedAwayAndBackStaysAsPutBack()
    {
        RunningProfile profile;
        const QString& library = profile.library;
        QProcess& first = profile.first;
        QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        QVERIFY(TestFiles::Write(QDir(library).filePath(QStringLiteral("Application Support/com.tavrin.tavrind/config.xml")),
                                 "<configuration/>"));
        const QStringList before = InstanceStarts::Listing(library);
        const QString away = library + QStringLiteral(".away");
        QCOMPARE(::rename(QFile::encodeName(library).constData(), QFile::encodeName(away).constData()), 0);
        int asked = 0;
        for (const bool back : {false, true}) {
            if (back)
                QCOMPARE(::rename(QFile::encodeName(away).constData(), QFile::encodeName(library).constData()), 0);
            QProcess second;
            InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/%1").arg(int(back))});
            const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
            QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
            QCOMPARE(second.exitCode(), 0);
            const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, QStringLiteral("asked tavrin://open/%1\n").arg(int(back)).toUtf8());
            QVERIFY2(said.contains(QStringLiteral("asked tavrin://open/%1\n").arg(int(back)).toUtf8()), said.constData());
            ++asked;
            // Nothing made in the gap, by the start or by the running one.
            if (!back)
                QVERIFY(!QFileInfo::exists(library));
        }
        QCOMPARE(asked, 2);
        QCOMPARE(InstanceStarts::Listing(library), before);
        QVERIFY(!QFileInfo::exists(away));
        QVERIFY(InstanceStarts::KeepsTheProfile(first.processId(), profile.claim));
    }

    // The profile removed whole while the instance runs (its Library, or the folder above it too),
    // then a start: it finds the running one, hands over, ends with 0 and
    // makes nothing: no folder, no install, no keeper.
    void aStartMakesNothingWhateverBecameOfTheProfile_data()
    {
        QTest::addColumn<bool>("above");
        QTest::newRow("Library removed whole") << false;
        QTest::newRow("the folder above it removed too") << true;
    }

    void aStartMakesNothingWhateverBecameOfTheProfile()
    {
        QFETCH(bool, above);
        RunningProfile profile;
        QProcess& first = profile.first;
        QVERIFY2(profile.Start(), first.readAllStandardError().constData());
        const QString removed = above ? QFileInfo(profile.library).path() : profile.library;
        QVERIFY(QDir(removed).removeRecursively());

        QProcess second;
        InstanceStarts::StartOwn(second, {QStringLiteral("tavrin://open/folder")});
        const auto stop = qScopeGuard([&second] { InstanceStarts::Stop(second); });
        QVERIFY2(second.waitForFinished(60000), second.readAllStandardError().constData());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        const QByteArray said = InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "asked tavrin://open/folder\n");
        QVERIFY2(said.contains("asked tavrin://open/folder\n"), said.constData());
        QVERIFY(!QFileInfo::exists(removed));
        QVERIFY(InstanceStarts::KeepsTheProfile(first.processId(), profile.claim));
    }

    // Another profile is another application: both run.
    void anotherProfileIsItsOwnFirstInstance()
    {
        InstanceSession session;
        QTemporaryDir profileA;
        QTemporaryDir profileB;
        SingleInstance a(profileA.path());
        SingleInstance b(profileB.path());
        QVERIFY(a.Claim());
        QVERIFY(b.Claim());
        QVERIFY(a.SocketPath() != b.SocketPath());
    }
};

INSTANCE_TEST_MAIN(TestStartsHandOver)
#include "tst_startshandover.moc"
