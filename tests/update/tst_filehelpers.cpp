/*
 * Checks the updater's file helpers against real files: digests, temporary folders, deletion and
 * writeability of whole trees, and the location of the program's bundle and folder. The slots that
 * need files build them in a QTemporaryDir, which removes them when the slot ends, so the slots
 * can run in any order. The digest helpers report failure by an empty text or false, while the
 * bundle lookup throws. Checks that rest on file permissions are skipped for root.
 */
#include "support/TestFiles.h"
#include "common/IOException.h"
#include "update/FileHelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {


// The effective user id is what the system checks on file access. Root may read and write files
// whatever their mode bits say, so a locked file would not be locked for it.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

} // namespace

class TestFileHelpers : public QObject {
    Q_OBJECT
private slots:
    void digests()
    {
        QTemporaryDir folder;
        const QString known = folder.filePath("abc");
        QVERIFY(TestFiles::Write(known, "abc"));
        // These two literals are the published MD5 values of abc and of empty input, so the result
        // is checked independently of Qt's own hashing.
        QCOMPARE(Updater::HashOfFile(known), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
        const QString empty = folder.filePath("empty");
        QVERIFY(TestFiles::Write(empty, QByteArray()));
        QCOMPARE(Updater::HashOfFile(empty), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
        // Longer than one chunk: the digest of the whole file.
        QByteArray big(2500001, 'x');
        // One odd byte makes the position count. With equal bytes throughout, pieces hashed in the
        // wrong order would give the same digest.
        big[1000000] = 'y';
        const QString large = folder.filePath("large");
        QVERIFY(TestFiles::Write(large, big));
        QCOMPARE(Updater::HashOfFile(large),
                 QString::fromLatin1(QCryptographicHash::hash(big, QCryptographicHash::Md5).toHex()));
        // A missing file gives an empty text and no exception, so callers have to test for it.
        QCOMPARE(Updater::HashOfFile(folder.filePath("missing")), QString());
        QCOMPARE(Updater::HashOfFile(folder.path()), QString());   // a folder has no digest
    }

    void digestChecks_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("matches");
        QTest::newRow("same") << "abc" << "900150983cd24fb0d6963f7d28e17f72" << true;
        QTest::newRow("letter case ignored") << "abc" << "900150983CD24FB0D6963F7D28E17F72" << true;
        QTest::newRow("other digest") << "abc" << "d41d8cd98f00b204e9800998ecf8427e" << false;
        // HashOfFile() returns an empty text for the missing file, which would equal the empty
        // expected digest in a plain comparison. HashMatches() has to rule that out.
        QTest::newRow("missing file, empty digest") << "missing" << "" << false;
        QTest::newRow("missing file") << "missing" << "900150983cd24fb0d6963f7d28e17f72" << false;
        QTest::newRow("empty expected digest") << "abc" << "" << false;
    }
    void digestChecks()
    {
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(bool, matches);
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("abc"), "abc"));
        QCOMPARE(Updater::HashMatches(folder.filePath(file), expected), matches);
    }

    void unreadableFileHasNoDigest()
    {
        if (runningAsRoot())
            QSKIP("permissions do not bind root");
        QTemporaryDir folder;
        const QString path = folder.filePath("locked");
        QVERIFY(TestFiles::Write(path, "abc"));
        // The file exists but may not be read, which separates this case from the missing file. It
        // can still be cleaned up, because deleting depends on the folder's permissions.
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QCOMPARE(Updater::HashOfFile(path), QString());
    }

    void temporaryFolders()
    {
        const QString first = Updater::GetTemporaryFolder();
        const QString second = Updater::GetTemporaryFolder();
        QVERIFY(!first.isEmpty() && first != second);
        for (const QString& path : {first, second}) {
            QVERIFY(QFileInfo(path).isDir());
            // Hidden and system entries are included so that a leftover dot file counts. The . and
            // .. entries must be left out, or no folder would be empty.
            QVERIFY(QDir(path).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
            // The mask keeps the six bits for group and others, and all must be off. The owner's
            // bits are not compared.
            QCOMPARE(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                                                      | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther),
                     QFileDevice::Permissions());
            // The folders outlast the call that made them, so whoever asks for one has to delete
            // it.
            QVERIFY(QDir(path).removeRecursively());
        }
    }

    void deleteTreeButNotWhatLinksPointTo()
    {
        QTemporaryDir outside;
        QVERIFY(TestFiles::Write(outside.filePath("keep/me.txt"), "x"));
        QTemporaryDir folder;
        const QString tree = folder.filePath("tree");
        QVERIFY(TestFiles::Write(tree + "/a.txt", "a"));
        QVERIFY(TestFiles::Write(tree + "/.hidden", "h"));
        QVERIFY(TestFiles::Write(tree + "/sub/deeper/b.txt", "b"));
        // The link sits inside the tree and leads to a folder outside it. The deletion must remove
        // the link itself; following it would delete me.txt.
        QVERIFY(QFile::link(outside.filePath("keep"), tree + "/sub/link"));
        Updater::DeleteRecursive(tree);
        QVERIFY(!QFileInfo::exists(tree));
        QVERIFY(QFileInfo::exists(outside.filePath("keep/me.txt")));

        Updater::DeleteRecursive(folder.filePath("missing"));
        // QDir takes an empty path for the current folder, so an empty text must not reach the
        // walk.
        Updater::DeleteRecursive(QString());
        QVERIFY(QFileInfo::exists(folder.path()));
    }

    void writeability()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("tree/a.txt"), "a"));
        QVERIFY(TestFiles::Write(folder.filePath("tree/sub/deeper/b.txt"), "b"));
        QVERIFY(QDir().mkpath(folder.filePath("empty")));
        QVERIFY(Updater::IsWriteableRecursive(folder.filePath("tree")));
        QVERIFY(Updater::IsWriteableRecursive(folder.filePath("tree/a.txt")));
        // A folder without entries is judged by its own permission, so an empty one passes.
        QVERIFY(Updater::IsWriteableRecursive(folder.filePath("empty")));
        QVERIFY(!Updater::IsWriteableRecursive(folder.filePath("missing")));
        QVERIFY(!Updater::IsWriteableRecursive(QString()));
        // A link that points at itself through a folder does not make the walk endless.
        QVERIFY(QFile::link(folder.filePath("tree"), folder.filePath("tree/sub/loop")));
        QVERIFY(Updater::IsWriteableRecursive(folder.filePath("tree")));
        if (runningAsRoot())
            QSKIP("permissions do not bind root");
        // One read-only file three levels down is enough to fail the whole tree. This step comes
        // after the positive checks because it spoils the tree for them.
        QFile::setPermissions(folder.filePath("tree/sub/deeper/b.txt"), QFileDevice::ReadOwner);
        QVERIFY(!Updater::IsWriteableRecursive(folder.filePath("tree")));
        // A read-only item is left where it is by the deletion.
        Updater::DeleteRecursive(folder.filePath("tree/sub/deeper/b.txt"));
        // On Unix the folder's permissions would allow the removal, so it is the helper that
        // leaves a read-only file alone.
        QVERIFY(QFileInfo::exists(folder.filePath("tree/sub/deeper/b.txt")));
    }

    void bundleOfExecutable_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<QString>("bundle");
        QTest::newRow("macOS layout") << "App.app/Contents/MacOS/App" << "App.app";
        QTest::newRow("lower-case contents") << "Other.app/contents/MacOS/Other" << "Other.app";
        // The search climbs several levels until it meets the bundle, so the program need not lie
        // in Contents/MacOS.
        QTest::newRow("deeper inside") << "Deep.app/Contents/Frameworks/x/bin/tool" << "Deep.app";
    }
    void bundleOfExecutable()
    {
        QFETCH(QString, executable);
        QFETCH(QString, bundle);
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath(executable), "#!"));
        QCOMPARE(Updater::BundleOfExecutable(folder.filePath(executable)), QDir(folder.filePath(bundle)).absolutePath());
    }

    void noBundleFails()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("bin/tavrin"), "#!"));
        // Without a bundle above the file there is no useful answer, so the lookup throws and does
        // not return a guessed folder.
        QVERIFY_THROWS_EXCEPTION(tavrin::IOException, Updater::BundleOfExecutable(folder.filePath("bin/tavrin")));
    }

    void installFolderOfThisProgram()
    {
        // Despite the method's name, the expected result is the folder of the running program and
        // not the file.
        QCOMPARE(Updater::TrueExecutableFile(), QCoreApplication::applicationDirPath());
    }
};

// applicationDirPath() needs an application object, which this macro creates without the GUI part.
QTEST_GUILESS_MAIN(TestFileHelpers)
#include "tst_filehelpers.moc"
