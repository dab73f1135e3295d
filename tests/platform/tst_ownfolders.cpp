// The profile's folders are ours alone before anything is made in them.

#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "support/HomeAway.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::OwnFolders;
using tavrin::platform::SpecialFolders;

namespace {

QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
}

// As a refusal describes an item.
QString described(uid_t owner, gid_t group, int mode)
{
    const passwd* account = ::getpwuid(owner);
    QString text = QStringLiteral("owner ") + (account ? QString::fromLocal8Bit(account->pw_name) : QString());
    if (owner != ::geteuid())
        text += QStringLiteral(", user id %1").arg(owner);
    const struct group* entry = ::getgrgid(group);
    return text + QStringLiteral(", group ") + (entry ? QString::fromLocal8Bit(entry->gr_name) : QString())
           + QStringLiteral(", mode ") + QString::asprintf("%04o", unsigned(mode));
}

// The real application, started on the profile as it is (through the launcher's words when
// given): what it said on its error output once it said the words, and whether it still waits
// in its box then.
QByteArray toldByTheApplication(bool* waits, const QByteArray& words = "tavrin cannot use", QStringList launcher = {})
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    app.setProcessEnvironment(environment);
    launcher << QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")) << QStringLiteral("tavrin://signin?token=abc");
    app.start(launcher.takeFirst(), launcher);
    if (!app.waitForStarted())
        return app.errorString().toUtf8();
    const auto stop = qScopeGuard([&app] {
        app.kill();
        app.waitForFinished();
    });
    QByteArray told;
    QDeadlineTimer deadline(15000);
    while (!told.contains(words) && app.state() == QProcess::Running && !deadline.hasExpired()) {
        app.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        told += app.readAllStandardError();
    }
    *waits = app.state() == QProcess::Running;
    return told + app.readAllStandardError();
}

} // namespace

class TestOwnFolders : public QObject {
    Q_OBJECT

private slots:
    // Where another user made the profile's folder or its Library first (in a data folder that
    // is shared and sticky), or where others can change one of them, they could swap the lock or
    // the socket for their own and receive a later start's arguments, a sign-in token among them.
    // The real application says so in one stop box that names the folder and its owner, and
    // makes nothing in it.
    void aProfileAnotherUserCanReachIsNotUsed_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("said");
        QTest::newRow("profile folder of another user") << QStringLiteral("tavrin") << 0777 << true
                                                        << QStringLiteral("it belongs to another user");
        QTest::newRow("Library of another user, open to all")
            << QStringLiteral("tavrin/Library") << 0777 << true << QStringLiteral("it belongs to another user");
        QTest::newRow("Library of another user, private")
            << QStringLiteral("tavrin/Library") << 0700 << true << QStringLiteral("it belongs to another user");
        QTest::newRow("Library of ours, open to all")
            << QStringLiteral("tavrin/Library") << 0777 << false << QStringLiteral("other users can change it");
        QTest::newRow("profile folder of ours, the group can write")
            << QStringLiteral("tavrin") << 0770 << false << QStringLiteral("other users can change it");
    }
    void aProfileAnotherUserCanReachIsNotUsed()
    {
        QFETCH(QString, folder);
        QFETCH(int, mode);
        QFETCH(bool, foreign);
        QFETCH(QString, said);
        if (foreign && ::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        TestHome home;
        const QString data = QDir(home.path()).filePath(QStringLiteral(".local/share"));
        // Shared with others, as /tmp is: sticky.
        QCOMPARE(::chmod(QFile::encodeName(data).constData(), 01777), 0);
        const QString planted = QDir(data).filePath(folder);
        QVERIFY(QDir().mkpath(planted));
        for (QString at = planted; at != data; at = QFileInfo(at).path()) {
            const QByteArray name = QFile::encodeName(at);
            QCOMPARE(::chmod(name.constData(), at == planted ? mode_t(mode) : 0700), 0);
            if (foreign && at == planted)
                QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
        }
        const QStringList before = EntriesOf(planted);

        QProcess app;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        app.setProcessEnvironment(environment);
        app.start(QDir(QStringLiteral(TAVRIN_STANDIN_DIR)).filePath(QStringLiteral("../tavrin")),
                  {QStringLiteral("tavrin://signin?token=abc")});
        QVERIFY2(app.waitForStarted(), qPrintable(app.errorString()));
        const auto stop = qScopeGuard([&app] {
            app.kill();
            app.waitForFinished();
        });
        QByteArray told;
        QTRY_VERIFY2_WITH_TIMEOUT((told += app.readAllStandardError()).contains("tavrin cannot use the folder"), told.constData(),
                                  15000);
        QVERIFY2(told.contains("tavrin cannot use the folder " + QFile::encodeName(planted) + ": " + said.toUtf8()), told.constData());
        QVERIFY2(told.contains("(user id " + QByteArray::number(foreign ? 65534 : ::geteuid()) + ")"), told.constData());
        // Run as the superuser, another user's folder is where sudo kept his home: the start is
        // what changes, never his folder.
        if (foreign)
            QVERIFY2(told.contains("Nothing was made in it; start tavrin as nobody rather than as the superuser"), told.constData());
        // It waits in its one box, and nothing was made in the folder meanwhile.
        QCOMPARE(app.state(), QProcess::Running);
        QCOMPARE(told.count("tavrin cannot use"), 1);
        QCOMPARE(EntriesOf(planted), before);
        if (foreign)
            ::chown(QFile::encodeName(planted).constData(), ::getuid(), ::getgid());
    }

    // The data folder outside the home (XDG_DATA_HOME elsewhere) that is, or lies under, a link
    // or folder another user owns or others can change: he could hand our programs a tree of his
    // own at any time, the daemon's home among them. Nothing is made there, and the real
    // application says so in its one box, naming the item and what to do. A link of the user's
    // own, and the system's folders above, are taken.
    void aDataFolderAnotherUserCanMoveIsNotUsed_data()
    {
        QTest::addColumn<QString>("refusal"); // %1: the folder above the data folder, %2: the data folder; "" when taken
        QTest::newRow("a link of another user at the data folder")
            << QStringLiteral("%2 is a link that belongs to another user (") + described(65534, 65534, 0777)
                   + QStringLiteral("): he can point it elsewhere at any time. Mend it by setting XDG_DATA_HOME to a folder "
                                    "of your own");
        QTest::newRow("a folder of another user above the data folder")
            << QStringLiteral("%1 belongs to another user (") + described(65534, 65534, 0755)
                   + QStringLiteral("). Mend it by setting XDG_DATA_HOME to a folder of your own");
        QTest::newRow("a folder others can change above the data folder")
            << QStringLiteral("%1 can be changed by other users (") + described(::geteuid(), ::getegid(), 0757)
                   + QStringLiteral("). Mend it with: chmod o-w %1");
        QTest::newRow("a link of ours at the data folder") << QString();
        QTest::newRow("the system's and our own folders above the data folder") << QString();
    }
    void aDataFolderAnotherUserCanMoveIsNotUsed()
    {
        QFETCH(QString, refusal);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        const bool foreign = tag.contains(QLatin1String("of another user"));
        if (foreign && ::geteuid() != 0)
            QSKIP("only root can give a link or folder to another user");
        TestHome home;
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        const QString above = QDir(outside.path()).filePath(QStringLiteral("above"));
        const QString data = QDir(above).filePath(QStringLiteral("data"));
        const QString mine = QDir(home.path()).filePath(QStringLiteral("mine"));
        QVERIFY(QDir().mkpath(above));
        QCOMPARE(::chmod(QFile::encodeName(above).constData(), 0755), 0);
        QVERIFY(QDir().mkpath(mine));
        QCOMPARE(::chmod(QFile::encodeName(mine).constData(), 0700), 0);
        const bool linked = tag.startsWith(QLatin1String("a link"));
        if (linked) {
            QVERIFY(QFile::link(mine, data));
            if (foreign)
                QCOMPARE(::lchown(QFile::encodeName(data).constData(), 65534, 65534), 0);
        } else {
            QVERIFY(QDir().mkpath(data));
            QCOMPARE(::chmod(QFile::encodeName(data).constData(), 0700), 0);
            if (foreign)
                QCOMPARE(::chown(QFile::encodeName(above).constData(), 65534, 65534), 0);
            else if (tag.contains(QLatin1String("others can change")))
                // Writable by others, not by its group: the user's group may be shared (nobody's is),
                // which the words would add.
                QCOMPARE(::chmod(QFile::encodeName(above).constData(), 0757), 0);
        }
        qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        const QString held = linked ? mine : data;

        if (refusal.isEmpty()) {
            QCOMPARE(OwnFolders::TakeProfile(), QString());
            QVERIFY(QFileInfo(QDir(held).filePath(QStringLiteral("tavrin/Library"))).isDir());
            return;
        }
        const QString expected = QStringLiteral("tavrin cannot use the folder %1, as another user could change what it holds; "
                                                "nothing was made in it. ")
                                     .arg(data)
                                 + QString(refusal).replace(QLatin1String("%2"), data).replace(QLatin1String("%1"), above);
        QCOMPARE(OwnFolders::TakeProfile(), expected);
        QCOMPARE(EntriesOf(held), QStringList());
        bool waits = false;
        const QByteArray told = toldByTheApplication(&waits);
        QVERIFY2(told.contains(expected.toUtf8()), told.constData());
        QCOMPARE(told.count("tavrin cannot use"), 1);
        QVERIFY(waits);
        QCOMPARE(EntriesOf(held), QStringList());
        if (foreign && !linked)
            ::chown(QFile::encodeName(above).constData(), ::getuid(), ::getgid());
    }

    // In a user namespace that maps only the user, the folders of every other user (the
    // superuser's among them) show as nobody's: no variable leads round them, so the start says
    // whose they are as far as it can tell, and that starting outside the namespace mends it.
    void aUserNamespaceThatMapsOnlyTheUserIsNamed()
    {
        QProcess probe;
        probe.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("--map-current-user"), QStringLiteral("true")});
        if (!probe.waitForFinished() || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("no user namespace can be made here");
        QFile overflow(QStringLiteral("/proc/sys/kernel/overflowuid"));
        if (overflow.open(QIODevice::ReadOnly) && overflow.readAll().trimmed().toUInt() == ::getuid())
            QSKIP("this user's id is the one a user namespace shows for the users it does not map");
        TestHome home;
        // The row's folder is the superuser's for a plain user; the superuser, mapped himself,
        // gives it to a user the namespace does not map.
        QTemporaryDir made(QStringLiteral("/tmp/tst_ownfolders-XXXXXX"));
        QVERIFY(made.isValid());
        QString row = QStringLiteral("/tmp");
        if (::geteuid() == 0) {
            row = made.path();
            QCOMPARE(::chmod(QFile::encodeName(row).constData(), 01777), 0);
            QCOMPARE(::chown(QFile::encodeName(row).constData(), 1234, 1234), 0);
        }
        const QByteArray saved = qgetenv("TAVRIN_RUNTIME_ROOT");
        qputenv("TAVRIN_RUNTIME_ROOT", QFile::encodeName(row));
        const auto restore = qScopeGuard([&] {
            qputenv("TAVRIN_RUNTIME_ROOT", saved);
            ::chown(QFile::encodeName(made.path()).constData(), ::getuid(), ::getgid());
        });
        bool waits = false;
        const QByteArray told = toldByTheApplication(&waits, "tavrin cannot start",
                                                     {QStringLiteral("unshare"), QStringLiteral("--user"), QStringLiteral("--map-current-user")});
        const QByteArray expected = QStringLiteral("tavrin cannot start: it has no private folder in %1 to keep its locks in: %1 belongs to "
                                                   "a user that this user namespace does not map (")
                                        .arg(row)
                                        .toUtf8();
        QVERIFY2(told.contains(expected), told.constData());
        QVERIFY2(told.contains(QStringLiteral("). Mend it by starting tavrin outside this user namespace (or in one that also maps "
                                              "the owner of %1).")
                                   .arg(row)
                                   .toUtf8()),
                 told.constData());
        QVERIFY2(!told.contains("XDG_DATA_HOME") && !told.contains("chown"), told.constData());
    }

    // The superuser started in a user's home (sudo kept it): the start is told, in whole
    // sentences, that it is the superuser's start in another user's home that cannot go on, and
    // to run as that user, never to take the user's folder over. The real application's box says
    // the same.
    void theSuperuserInAUsersHomeIsToldToStartAsThatUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root starts in another user's home");
        TestHome home;
        const QByteArray homeName = QFile::encodeName(home.path());
        QCOMPARE(::chown(homeName.constData(), 65534, 65534), 0);
        const auto giveBack = qScopeGuard([&homeName] { ::chown(homeName.constData(), ::getuid(), ::getgid()); });
        struct stat info {};
        QCOMPARE(::stat(homeName.constData(), &info), 0);
        const QString expected
            = QStringLiteral("tavrin cannot use the folder %1/.local/share as the superuser: it lies in another user's home; "
                             "nothing was made in it. %1 belongs to another user (%2). Mend it by starting tavrin as "
                             "nobody rather than as the superuser (sudo kept that user's home).")
                  .arg(home.path(), described(65534, 65534, int(info.st_mode & 07777)));
        QCOMPARE(OwnFolders::TakeProfile(), expected);
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
        bool waits = false;
        const QByteArray told = toldByTheApplication(&waits);
        QVERIFY2(told.contains(expected.toUtf8()), told.constData());
        QCOMPARE(told.count("tavrin cannot use"), 1);
        QVERIFY(waits);
        QVERIFY(!QFileInfo::exists(SpecialFolders::Library()));
    }

    // The profile's folders made on a first start are ours and private, whatever the umask, and
    // folders of ours that nobody else can write are taken as they are.
    void aProfileOfOursIsTaken_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("bareHome");
        QTest::newRow("not there yet") << -1 << false;
        // A first start in a home without ~/.local: the folders in the home are made.
        QTest::newRow("not there yet, nor the data folder") << -1 << true;
        QTest::newRow("private") << 0700 << false;
        QTest::newRow("readable by all") << 0755 << false;
    }
    void aProfileOfOursIsTaken()
    {
        QFETCH(int, mode);
        QFETCH(bool, bareHome);
        TestHome home;
        if (bareHome) {
            QVERIFY(QDir(QDir(home.path()).filePath(QStringLiteral(".local"))).removeRecursively());
            qunsetenv("XDG_DATA_HOME");
        }
        const mode_t previous = ::umask(0);
        const auto restore = qScopeGuard([previous] { ::umask(previous); });
        const QString library = SpecialFolders::Library();
        if (mode >= 0) {
            QVERIFY(QDir().mkpath(library));
            QCOMPARE(::chmod(QFile::encodeName(QFileInfo(library).path()).constData(), 0755), 0);
            QCOMPARE(::chmod(QFile::encodeName(library).constData(), mode_t(mode)), 0);
        }
        QCOMPARE(OwnFolders::TakeProfile(), QString());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(library).constData(), &info), 0);
        QCOMPARE(info.st_uid, ::geteuid());
        QCOMPARE(info.st_mode & 07777, mode_t(mode >= 0 ? mode : 0700));
        QCOMPARE(::stat(QFile::encodeName(QFileInfo(library).path()).constData(), &info), 0);
        QCOMPARE(info.st_mode & 07777, mode_t(mode >= 0 ? 0755 : 0700));
    }

    // The home a start's path leads to is gone (moved away), or a file stands at its name: the
    // real application makes nothing there, neither that folder nor a profile with a new
    // identity, and its box names the folder, what stands there, and what to do.
    void aStartWhoseHomeIsGoneMakesNothing_data()
    {
        QTest::addColumn<bool>("fileInPlace");
        QTest::newRow("the home moved away") << false;
        QTest::newRow("a file at the home's name") << true;
    }
    void aStartWhoseHomeIsGoneMakesNothing()
    {
        QFETCH(bool, fileInPlace);
        TestHome home;
        const QString folder = home.path();
        HomeAway moved(folder);
        QVERIFY(moved.Moved());
        if (fileInPlace) {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a folder\n") > 0);
        }
        QCOMPARE(OwnFolders::Gone(), folder);
        bool waits = false;
        const QByteArray told = toldByTheApplication(&waits, "tavrin cannot start");
        const QByteArray gone = "tavrin cannot start: the folder " + QFile::encodeName(folder) + ", which holds its profile, is gone";
        QVERIFY2(told.contains(fileInPlace ? gone + ": a file stands at its name. Nothing was made in its place; move the file away "
                                                    "and put the folder back"
                                           : gone + " (moved away or removed). Nothing was made in its place; put it back"),
                 told.constData());
        QVERIFY(waits);
        QVERIFY2(fileInPlace ? QFileInfo(folder).isFile() && QFileInfo(folder).size() == 13 : !QFileInfo::exists(folder), qPrintable(folder));
    }

    // A first start makes its profile wherever the data folder lies: outside the home, with the
    // folder above it not made yet; in a home reached through a link, the data folder named by
    // the link's target; in a home that is the root. Nothing there was ever the profile's, so
    // nothing is gone. (The root is judged only: nothing is made in the system's own root.)
    void aFirstStartMakesItsProfileWhereverTheDataFolderLies_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("a data folder outside the home, the folder above it not made yet") << QStringLiteral("outside");
        QTest::newRow("a home through a link, the data folder named by its target") << QStringLiteral("linked home");
        QTest::newRow("the root for a home") << QStringLiteral("root");
    }
    void aFirstStartMakesItsProfileWhereverTheDataFolderLies()
    {
        QFETCH(QString, layout);
        TestHome home;
        QTemporaryDir outside(QStringLiteral("/tmp/tst_ownfolders-XXXXXX"));
        QVERIFY(outside.isValid());
        QString data;
        if (layout == QLatin1String("outside")) {
            data = QDir(outside.path()).filePath(QStringLiteral("profiles/of/ann/data"));
        } else if (layout == QLatin1String("linked home")) {
            const QString link = QDir(outside.path()).filePath(QStringLiteral("home"));
            QVERIFY(QFile::link(home.path(), link));
            QVERIFY(QDir(QDir(home.path()).filePath(QStringLiteral(".local"))).removeRecursively());
            qputenv("HOME", QFile::encodeName(link));
            data = QDir(QFileInfo(home.path()).canonicalFilePath()).filePath(QStringLiteral(".local/share"));
        } else {
            qputenv("HOME", "/");
            qunsetenv("XDG_DATA_HOME");
            if (QFileInfo::exists(QStringLiteral("/.local/share/tavrin")))
                QSKIP("the root holds a profile already");
        }
        if (!data.isEmpty())
            qputenv("XDG_DATA_HOME", QFile::encodeName(data));
        QCOMPARE(OwnFolders::Gone(), QString());
        QCOMPARE(OwnFolders::ProfileRefusal(), QString());
        if (layout == QLatin1String("root"))
            return;
        QCOMPARE(OwnFolders::TakeProfile(), QString());
        QVERIFY(QFileInfo(SpecialFolders::Library()).isDir());
        QVERIFY(QFileInfo(QDir(data).filePath(QStringLiteral("tavrin/Library"))).isDir());
    }

    // A folder the profile's path went through when it was taken is gone once its path reaches
    // nothing (~/.local moved away while tavrin runs): nothing is made in its place, not the
    // folder, nor a Library below it with a new identity. Put back, nothing is gone.
    void aFolderThatWasThereIsGoneOnceItsPathReachesNothing()
    {
        TestHome home;
        QCOMPARE(OwnFolders::TakeProfile(), QString());
        const QString local = QDir(home.path()).filePath(QStringLiteral(".local"));
        HomeAway moved(local);
        QVERIFY(moved.Moved());
        QCOMPARE(OwnFolders::Gone(), local);
        QCOMPARE(tavrin::platform::PrivateFiles::MakeFolderChain(SpecialFolders::Library()), ENOENT);
        QVERIFY(OwnFolders::TakeProfile().contains(QStringLiteral("the folder %1, which holds its profile, is gone").arg(local)));
        QVERIFY(!QFileInfo::exists(local));
        QVERIFY(moved.Back());
        QCOMPARE(OwnFolders::Gone(), QString());
    }
};

QTEST_GUILESS_MAIN(TestOwnFolders)
#include "tst_ownfolders.moc"
