/*
 * Exercises what a Folder does on disk: writing and removing .tqignore, creating the .tqfolder
 * marker, setting and clearing the folder icon, and telling whether a path is nested with a
 * configured folder. The ignore text, the folder list and the appearance are read from globals in
 * App, so init() sets them up for each test and cleanup() takes them down. Icon requests normally
 * end in a recorder list instead of a command, and the volume lookup can be replaced by a
 * function. One test drops the recorder and lets a script receive the real command.
 */
#include "base/App.h"
#include "common/IgnoredFilesList.h"
#include "common/NilObjectException.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "platform/FolderIcon.h"
#include "platform/Volumes.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using tavrin::Folder;
using tavrin::platform::FolderIcon;
using tavrin::platform::VolumeInfo;
using tavrin::platform::Volumes;

namespace {

// A file that cannot be opened yields a marker text instead of empty bytes, so an absent file is
// never mistaken for an empty one. The marker holds no newline either, which lets tests poll for a
// log that does not exist yet.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// A QVERIFY in this helper would only leave the helper and let the test carry on, so a failed
// write ends the whole run instead.
void WriteFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        qFatal("cannot write test file");
}

// Needs App::config to be set. The folder is appended there because the nesting checks search that
// list. The order of calls is the order of the list, which matters when several folders could
// decide an answer.
std::shared_ptr<Folder> Configured(const QString& path)
{
    auto folder = Folder::MakeFolderFromDictionary(QJsonObject{{"id", QFileInfo(path).fileName()}, {"path", path}});
    App::config->folders.append(folder);
    return folder;
}

} // namespace

class TestFolderOnDisk : public QObject {
    Q_OBJECT
private:
    // init() allocates both directories and cleanup() deletes them. Qt Test calls the pair around
    // each data row too, so a row never sees files left by the one before.
    TestHome* mHome = nullptr;
    QTemporaryDir* mDir = nullptr;
    QList<FolderIcon::Call> mIconCalls;

    // Only builds the path; nothing is created.
    QString Sub(const QString& name) const { return QDir(mDir->path()).filePath(name); }

    // The record is not added to App::config, so it can act on its own directory without being
    // found by the nesting checks.
    Folder At(const QString& path) const
    {
        Folder folder = *Folder::MakeFolderFromDictionary(QJsonObject{{"path", path}});
        return folder;
    }

private slots:
    void init()
    {
        mHome = new TestHome;
        mDir = new QTemporaryDir;
        QVERIFY(mDir->isValid());
        App::config = tavrin::Configuration::GetInstance();
        App::config->folders.clear();
        App::config->drives.clear();
        App::config->ignoredFilesList = QStringLiteral("*.tmp\n.DS_Store\n*Previews.lrdata root-pixels.db");
        App::InDarkMode = false;
        mIconCalls.clear();
        FolderIcon::SetRecorderForTests(&mIconCalls);
    }

    void cleanup()
    {
        // The recorder points at a member list and a resolver may hold values of the finished
        // test, so both hooks are withdrawn before the next test starts.
        FolderIcon::SetRecorderForTests(nullptr);
        Volumes::SetResolverForTests(nullptr);
        App::config = nullptr;
        App::InDarkMode = false;
        delete mDir;
        delete mHome;
    }

    void ignoreFileGetsTheTextByteForByte()
    {
        // The sample mixes CRLF, LF and non-ASCII letters and has no final newline, so any
        // line-end conversion, wrong encoding or added newline changes the bytes.
        App::config->ignoredFilesList = QStringLiteral("a\r\nb\n\u00e9t\u00e9/*\nlast");
        const Folder folder = At(mDir->path());
        folder.writeIgnoredFilesList();
        const QString file = Sub(".tqignore");
        QCOMPARE(ReadAll(file), App::config->ignoredFilesList.toUtf8());
        QVERIFY(QFileInfo(file).isHidden());
    }

    void builtInPatternsAreWrittenUnchanged()
    {
        App::config->ignoredFilesList = tavrin::GetIgnoredFilesList();
        QVERIFY(!App::config->ignoredFilesList.isEmpty());
        At(mDir->path()).writeIgnoredFilesList();
        const QByteArray written = ReadAll(Sub(".tqignore"));
        QCOMPARE(written, App::config->ignoredFilesList.toUtf8());
        // The byte comparison would also pass if the built-in list itself ended in a newline or
        // held carriage returns; these two checks pin the list's own form.
        QVERIFY(!written.endsWith('\n'));
        QVERIFY(!written.contains('\r'));
    }

    void emptyIgnoreTextGivesAnEmptyFile()
    {
        App::config->ignoredFilesList.clear();
        At(mDir->path()).writeIgnoredFilesList();
        // The file has to be created even though there is nothing to put into it.
        QVERIFY(QFileInfo::exists(Sub(".tqignore")));
        QCOMPARE(QFileInfo(Sub(".tqignore")).size(), 0);
    }

    void existingIgnoreFileIsKept_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::newRow("user's patterns") << QByteArray("my own\npatterns\n");
        // An empty file counts as existing too: its presence decides, not its size.
        QTest::newRow("empty file") << QByteArray();
    }

    void existingIgnoreFileIsKept()
    {
        QFETCH(QByteArray, existing);
        WriteFile(Sub(".tqignore"), existing);
        At(mDir->path()).writeIgnoredFilesList();
        QCOMPARE(ReadAll(Sub(".tqignore")), existing);
    }

    void danglingLinksAreNeverFollowed()
    {
        const QString outside = QDir(mHome->path()).filePath("outside-target");
        // For a link whose target is absent, an existence check answers false although the name is
        // taken. Opening that name for writing would then create the target outside the folder,
        // which is what this test rules out for both files.
        QVERIFY(QFile::link(outside, Sub(".tqignore")));
        QVERIFY(QFile::link(outside + "-marker", Sub(".tqfolder")));
        At(mDir->path()).writeIgnoredFilesList();
        Folder::createTqFolderFile(mDir->path());
        QVERIFY(!QFileInfo::exists(outside));
        QVERIFY(!QFileInfo::exists(outside + "-marker"));
        QVERIFY(QFileInfo(Sub(".tqignore")).isSymLink());
    }

    void missingFolderGetsNothing()
    {
        const QString gone = Sub("gone");
        const Folder folder = At(gone);
        // Each of these calls has to return quietly: none may create the folder, raise a failure
        // or pass an icon request on.
        folder.writeIgnoredFilesList();
        folder.removeIgnoredFilesList();
        Folder::createTqFolderFile(gone);
        folder.SetIconStandard();
        folder.RemoveCustomIcon();
        QVERIFY(!QFileInfo::exists(gone));
        QVERIFY(mIconCalls.isEmpty());
        QVERIFY(!folder.FolderExistsOnDisk());
        // An empty path must not be taken for the current directory, which does exist.
        QVERIFY(!At(QString()).FolderExistsOnDisk());
        QVERIFY(At(mDir->path()).FolderExistsOnDisk());
    }

    void homeRelativePathsMeanTheHomeFolder()
    {
        const QString sync = QDir(mHome->path()).filePath("Sync");
        QVERIFY(QDir().mkdir(sync));
        const Folder folder = At("~/Sync");
        QVERIFY(folder.FolderExistsOnDisk());
        folder.writeIgnoredFilesList();
        QVERIFY(QFileInfo::exists(QDir(sync).filePath(".tqignore")));
        folder.SetIconStandard();
        // The request carries the expanded path, not the "~" form. value(0) gives a default Call
        // if nothing was recorded, so that case fails the comparison instead of indexing an empty
        // list.
        QCOMPARE(mIconCalls.value(0).folderPath, sync);
        // The configured path keeps its "~" while the questions below use absolute paths, so the
        // nesting checks have to expand it before comparing.
        Configured("~/Sync");
        QVERIFY(Folder::ParentIsATavrinFolder(QDir(sync).filePath("inner")));
        QVERIFY(Folder::ChildIsATavrinFolder(mHome->path()));
        folder.removeIgnoredFilesList();
        QVERIFY(!QFileInfo::exists(QDir(sync).filePath(".tqignore")));
    }

    void ignoreFileNeedsTheConfigurationClient()
    {
        App::config = nullptr;
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, At(mDir->path()).writeIgnoredFilesList());
        // The failure must not leave an empty ignore file behind, since an existing file is kept
        // by later writes.
        QVERIFY(!QFileInfo::exists(Sub(".tqignore")));
    }

    void markerFile()
    {
        Folder::createTqFolderFile(QVariant(mDir->path()));
        QVERIFY(QFileInfo::exists(Sub(".tqfolder")));
        QCOMPARE(QFileInfo(Sub(".tqfolder")).size(), 0);

        // A marker that already exists is neither truncated nor rewritten.
        WriteFile(Sub(".tqfolder"), "kept");
        Folder::createTqFolderFile(QVariant(mDir->path()));
        QCOMPARE(ReadAll(Sub(".tqfolder")), QByteArray("kept"));
    }

    void removingTheIgnoreFileLeavesEverythingElse()
    {
        const QString withSlash = mDir->path() + "/";
        WriteFile(Sub(".tqignore"), "x");
        WriteFile(Sub(".tqfolder"), "");
        WriteFile(Sub("photo.jpg"), "data");
        At(withSlash).removeIgnoredFilesList();
        QVERIFY(!QFileInfo::exists(Sub(".tqignore")));
        QVERIFY(QFileInfo::exists(Sub(".tqfolder")));
        QVERIFY(QFileInfo::exists(Sub("photo.jpg")));
        At(withSlash).removeIgnoredFilesList(); // nothing left to remove: no failure
    }

    void iconFollowsTheAppearance()
    {
        const Folder folder = At(mDir->path());
        folder.SetIconStandard();
        App::InDarkMode = true;
        // The appearance is looked up on each call, so the same folder object asks for the dark
        // picture as soon as the flag changes. Removing the icon is recorded as a request with an
        // empty picture name.
        folder.SetIconStandard();
        folder.RemoveCustomIcon();
        const QList<FolderIcon::Call> expected{{mDir->path(), "tavrinfoldericonengraved1024"},
                                               {mDir->path(), "tavrinfoldericonengraved1024dk"},
                                               {mDir->path(), QString()}};
        QCOMPARE(mIconCalls, expected);
    }

    void volumeRootKeepsItsIcon()
    {
        const QString root = mDir->path();
        // This resolver names the temporary directory as the volume root for whatever path it is
        // given. The directory itself is thereby a root, with or without a trailing slash, while
        // "inner" merely lies on that volume and still gets its icon.
        Volumes::SetResolverForTests([root](const QString&) { return std::optional<VolumeInfo>(VolumeInfo{root, "vol"}); });
        At(root).SetIconStandard();
        At(root + "/").RemoveCustomIcon();
        QVERIFY(mIconCalls.isEmpty());
        QVERIFY(QDir().mkdir(Sub("inner")));
        At(Sub("inner")).SetIconStandard();
        QCOMPARE(mIconCalls.size(), 1);
    }

    void iconCommandTakesPathsAsArguments()
    {
        // A stand-in gio on PATH records the arguments it is given.
        FolderIcon::SetRecorderForTests(nullptr);
        const QString bin = QDir(mHome->path()).filePath("bin");
        QVERIFY(QDir().mkpath(bin));
        const QString log = QDir(mHome->path()).filePath("gio.log");
        const QString script = QDir(bin).filePath("gio");
        // It keeps custom icons: its writable namespaces include "metadata".
        WriteFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\" >> \"$GIO_LOG\"; done\necho >> \"$GIO_LOG\"\n"
                          "[ \"$1\" = info ] && printf 'Writable attribute namespaces:\\n metadata (string)\\n'\nexit 0\n");
        // The answer to whether custom icons are kept is remembered, so it has to be forgotten for
        // the script to be asked.
        FolderIcon::ForgetSupportForTests();
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH");
        // Putting the directory in front makes the script win over an installed gio; the rest of
        // PATH stays, as the script needs a shell to run.
        qputenv("PATH", bin.toUtf8() + ":" + oldPath);
        qputenv("GIO_LOG", log.toUtf8());
        const QString picture = QDir(mHome->path()).filePath("icon.png");
        WriteFile(picture, "png");
        FolderIcon::SetPictureResolver([picture](const QString&) { return picture; });

        // The quote, the dollar expression, the semicolon and the space would each change the
        // command if the path went through a shell.
        const QString odd = Sub("it's $(odd); name");
        QVERIFY(QDir().mkdir(odd));
        At(odd).SetIconStandard();
        // The command can finish after the call has returned, so the log is polled. Setting the
        // icon adds two lines, the question and the command; removing it adds one, because the
        // answer is remembered by then.
        QTRY_COMPARE(ReadAll(log).count('\n'), 2);
        At(odd).RemoveCustomIcon();
        QTRY_COMPARE(ReadAll(log).count('\n'), 3);

        FolderIcon::SetPictureResolver(nullptr);
        // The environment is restored ahead of the comparisons below, since a failing QCOMPARE
        // leaves the function at once.
        qputenv("PATH", oldPath);
        qunsetenv("GIO_LOG");
        const QList<QByteArray> lines = ReadAll(log).split('\n');
        // First the one question whether custom icons are kept, then the commands.
        QCOMPARE(lines.value(0), "info|--query-writable|" + odd.toUtf8() + "|");
        QCOMPARE(lines.value(1), "set|" + odd.toUtf8() + "|metadata::custom-icon|" +
                                     QUrl::fromLocalFile(picture).toString().toUtf8() + "|");
        QCOMPARE(lines.value(2), "set|-t|unset|" + odd.toUtf8() + "|metadata::custom-icon|");

        // Without a resolver the compiled-in picture is copied to a file that gio can read.
        QFile::remove(log);
        qputenv("PATH", bin.toUtf8() + ":" + oldPath);
        qputenv("GIO_LOG", log.toUtf8());
        App::InDarkMode = true;
        At(odd).SetIconStandard();
        QTRY_VERIFY(ReadAll(log).endsWith('\n'));
        qputenv("PATH", oldPath);
        qunsetenv("GIO_LOG");
        const QList<QByteArray> fields = ReadAll(log).split('|');
        // The script ends each argument with a bar, so the four arguments of one "set" command
        // split into five fields, the last holding the newline. A repeated question would add more
        // fields. Field 3 is the picture's URL.
        QCOMPARE(fields.size(), 5);
        const QString copy = QUrl(QString::fromUtf8(fields.at(3))).toLocalFile();
        QVERIFY2(copy.startsWith(mHome->path()), qPrintable(copy));
        QVERIFY2(QFileInfo(copy).baseName() == "tavrinfoldericonengraved1024dk", qPrintable(copy));
        QCOMPARE(ReadAll(copy), ReadAll(":/pictures/" + QFileInfo(copy).fileName()));
        FolderIcon::ForgetSupportForTests();
    }

    void parentIsAConfiguredFolder_data()
    {
        QTest::addColumn<QStringList>("configured");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        // Only the immediate parent counts: /A/B is the parent of /A/B/C but not of /A/B/C/D, nor
        // of itself. Case matters, and a trailing slash on either side does not.
        QTest::newRow("direct child") << QStringList{"/A/B"} << "/A/B/C" << true;
        QTest::newRow("grandchild") << QStringList{"/A/B"} << "/A/B/C/D" << false;
        QTest::newRow("the folder itself") << QStringList{"/A/B"} << "/A/B" << false;
        QTest::newRow("other case") << QStringList{"/A/B"} << "/a/b/c" << false;
        QTest::newRow("configured with trailing slash") << QStringList{"/A/B/"} << "/A/B/C" << true;
        QTest::newRow("asked with trailing slash") << QStringList{"/A/B"} << "/A/B/C/" << true;
        QTest::newRow("second configured folder") << QStringList{"/X", "/A/B"} << "/A/B/C" << true;
        // The root has no parent, so it must not match itself even though it is configured.
        QTest::newRow("root") << QStringList{"/"} << "/" << false;
        QTest::newRow("child of root") << QStringList{"/"} << "/A" << true;
        QTest::newRow("nothing configured") << QStringList{} << "/A/B/C" << false;
    }

    void parentIsAConfiguredFolder()
    {
        QFETCH(QStringList, configured);
        QFETCH(QString, path);
        QFETCH(bool, expected);
        for (const QString& folder : configured)
            Configured(folder);
        QCOMPARE(Folder::ParentIsATavrinFolder(path), expected);
    }

    void childIsAConfiguredFolder_data()
    {
        QTest::addColumn<QStringList>("configured");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        QTest::newRow("child inside") << QStringList{"/A/B/C"} << "/A/B" << true;
        QTest::newRow("deep inside") << QStringList{"/A/B/C/D"} << "/A/B" << true;
        // The list is walked in order, and the first entry that equals the asked path or lies
        // inside it decides. With /A/B ahead of /A/B/C the answer is false; in the reverse order
        // it is true. Unrelated entries such as /Z are passed over.
        QTest::newRow("itself first decides") << QStringList{"/A/B", "/A/B/C"} << "/A/B" << false;
        QTest::newRow("child first decides") << QStringList{"/A/B/C", "/A/B"} << "/A/B" << true;
        // "/A/BC" begins with the text "/A/B" but is a sibling, so the comparison has to include
        // the separator.
        QTest::newRow("longer name is no child") << QStringList{"/A/BC"} << "/A/B" << false;
        QTest::newRow("Documents is not inside Doc") << QStringList{"/x/Documents"} << "/x/Doc" << false;
        QTest::newRow("other case") << QStringList{"/A/B/C"} << "/a/b" << false;
        QTest::newRow("asked with trailing slash") << QStringList{"/A/B/C"} << "/A/B/" << true;
        QTest::newRow("unrelated then child") << QStringList{"/Z", "/A/B/C"} << "/A/B" << true;
        QTest::newRow("anything is inside the root") << QStringList{"/A"} << "/" << true;
        QTest::newRow("nothing configured") << QStringList{} << "/A" << false;
    }

    void childIsAConfiguredFolder()
    {
        QFETCH(QStringList, configured);
        QFETCH(QString, path);
        QFETCH(bool, expected);
        for (const QString& folder : configured)
            Configured(folder);
        QCOMPARE(Folder::ChildIsATavrinFolder(path), expected);
    }

    void nestingTestsNeedTheConfigurationClient()
    {
        App::config = nullptr;
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, Folder::ParentIsATavrinFolder("/A/B"));
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, Folder::ChildIsATavrinFolder("/A/B"));
    }
};

QTEST_GUILESS_MAIN(TestFolderOnDisk)
#include "tst_folderondisk.moc"
