/*
 * Checks that FolderPathIdentity::Same sees through tilde, trailing slash, dot dot and links when
 * it compares two folder names. Each row runs on real folders below the home folder, in both
 * argument orders.
 */
#include "common/FolderPathIdentity.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

// One folder named in the ways users and daemons name it must compare as one folder.
class TestFolderPathIdentity : public QObject {
    Q_OBJECT
private slots:
    void namesOfOneFolder_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("tilde and absolute") << "~/Dup" << "@HOME@/Dup" << true;
        QTest::newRow("trailing slash") << "@HOME@/Dup/" << "@HOME@/Dup" << true;
        QTest::newRow("dot dot") << "@HOME@/Other/../Dup" << "~/Dup" << true;
        QTest::newRow("link to the folder") << "@HOME@/LinkToDup" << "~/Dup" << true;
        // New is never created, so the link has to be resolved in the part of the path that
        // exists.
        QTest::newRow("missing child below a link") << "@HOME@/LinkToDup/New" << "~/Dup/New/" << true;
        QTest::newRow("bare tilde is home") << "~" << "@HOME@" << true;
        QTest::newRow("sibling") << "~/Dup" << "~/Dupe" << false;
        QTest::newRow("child is not the parent") << "~/Dup/New" << "~/Dup" << false;
        QTest::newRow("empty is never a folder") << "" << "" << false;
    }
    void namesOfOneFolder()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        TestHome home;
        const QString root = QDir::homePath();
        QVERIFY(QDir(root).mkpath(QStringLiteral("Dup")));
        QVERIFY(QDir(root).mkpath(QStringLiteral("Other")));
        // QFile::link fails if the name is taken, so each row needs a home without LinkToDup.
        QVERIFY(QFile::link(root + QStringLiteral("/Dup"), root + QStringLiteral("/LinkToDup")));
        // The rows are built before home exists, so they carry a placeholder for its path; a tilde
        // is left for Same to expand.
        a.replace(QStringLiteral("@HOME@"), root);
        b.replace(QStringLiteral("@HOME@"), root);
        QCOMPARE(tavrin::FolderPathIdentity::Same(a, b), same);
        QCOMPARE(tavrin::FolderPathIdentity::Same(b, a), same);
    }
};

QTEST_GUILESS_MAIN(TestFolderPathIdentity)
#include "tst_folderpathidentity.moc"
