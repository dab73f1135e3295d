// The profile's folders are ours alone before anything is made in them.

#include "platform/OwnFolders.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::OwnFolders;
using tavrin::platform::SpecialFolders;

namespace {

QStringList EntriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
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

    // The profile's folders made on a first start are ours and private, whatever the umask, and
    // folders of ours that nobody else can write are taken as they are.
    void aProfileOfOursIsTaken_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("not there yet") << -1;
        QTest::newRow("private") << 0700;
        QTest::newRow("readable by all") << 0755;
    }
    void aProfileOfOursIsTaken()
    {
        QFETCH(int, mode);
        TestHome home;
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
};

QTEST_GUILESS_MAIN(TestOwnFolders)
#include "tst_ownfolders.moc"
