/*
 * Packs and unpacks real archives in temporary folders and judges the zip shell by its signals,
 * its exit code and what ends up on disk. An unpacking test typically builds an archive from
 * fixture entries, starts Decompress and waits for the completion or the error signal; with
 * Synchronous set, the result is read from ExitCode right after the call. A refused archive must
 * leave no trace, which is checked by listing whole trees. Other tests call the static checks
 * UnsafeItem, UnusableApplication and LimitModes directly on items made by hand, so these rules
 * are tested apart from any archive.
 */
#include "support/TestFiles.h"
#include "support/ZipFixture.h"
#include "update/UpdateException.h"
#include "update/ZipShell.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using Updater::ZipShell;
using Entry = ZipFixture::Entry;
// Lets a QList of entries be a test data column, since Qt needs the element type as a metatype.
// The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ZipFixture::Entry)

namespace {


// Returns the relative paths of everything below the folder, or an empty list if the folder
// doesn't exist. Hidden and System are needed to see dot files, pipes and dangling links, which
// would otherwise be left behind unnoticed. Links are listed but not entered, because
// FollowSymlinks isn't set.
QStringList treeOf(const QString& folder)
{
    QStringList items;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        items << QDir(folder).relativeFilePath(it.next());
    // Directory order isn't defined, so lists can be compared only once sorted.
    items.sort();
    return items;
}

} // namespace

class TestZipShell : public QObject {
    Q_OBJECT
private slots:
    void packAndUnpackInTheBackground()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("b/My App/bin/tavrin"), "#!/bin/sh\n"));
        QVERIFY(TestFiles::Write(folder.filePath("b/My App/lib/libx.so"), "lib"));
        // The link text is relative and the folder's name holds a space: both have to survive
        // packing and unpacking.
        QVERIFY(QFile::link("bin/tavrin", folder.filePath("b/My App/run")));
        ZipShell shell;
        QSignalSpy packed(&shell, &ZipShell::CompressCompleted);
        shell.Compress(folder.filePath("b/My App"));
        // The operation can be checked here without a race: the completion is awaited through the
        // event loop, which runs only inside wait below.
        QCOMPARE(shell.CurrentOperation(), ZipShell::Compressing);
        QVERIFY(packed.wait(HangGuard::Ms()));
        QCOMPARE(packed.at(0).at(0).toString(), folder.filePath("b/My App.zip"));
        QCOMPARE(shell.CurrentOperation(), ZipShell::Idle);
        QCOMPARE(ZipShell::ContentsOf(folder.filePath("b/My App.zip")), QStringLiteral("My App"));

        QVERIFY(QDir().mkpath(folder.filePath("out")));
        QSignalSpy unpacked(&shell, &ZipShell::DecompressCompleted);
        shell.Decompress(folder.filePath("b/My App.zip"), folder.filePath("out"));
        QCOMPARE(shell.CurrentOperation(), ZipShell::Decompressing);
        QVERIFY(unpacked.wait(HangGuard::Ms()));
        QCOMPARE(unpacked.at(0).at(0).toString(), folder.filePath("b/My App.zip"));
        QCOMPARE(unpacked.at(0).at(1).toString(), folder.filePath("out"));
        QCOMPARE(shell.CurrentOperation(), ZipShell::Idle);
        // The folder itself is the top item of the archive, so its contents come out under My App
        // and not loose in the destination.
        QCOMPARE(treeOf(folder.filePath("out")),
                 QStringList({"My App", "My App/bin", "My App/bin/tavrin", "My App/lib", "My App/lib/libx.so", "My App/run"}));
        // symLinkTarget gives an absolute path worked out from the link's own place. A result
        // below out shows that the link stayed relative and doesn't point back at the packed
        // source.
        QCOMPARE(QFileInfo(folder.filePath("out/My App/run")).symLinkTarget(), folder.filePath("out/My App/bin/tavrin"));
    }

    void archiveTargets_data()
    {
        QTest::addColumn<QString>("archive");
        QTest::addColumn<QString>("made");
        // An empty target puts the archive beside the source, an existing folder receives it under
        // the source's name, and another path is taken as the archive file itself. The suffix is
        // added to the full name, so App.app becomes App.app.zip.
        QTest::newRow("beside the source") << "" << "b/App.app.zip";
        QTest::newRow("into a folder") << "x" << "x/App.app.zip";
        QTest::newRow("that file") << "out.zip" << "out.zip";
    }
    void archiveTargets()
    {
        QFETCH(QString, archive);
        QFETCH(QString, made);
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("b/App.app/Contents/x"), "x"));
        // Made for each row, because the row with x needs it to exist already to count as a
        // folder.
        QVERIFY(QDir().mkpath(folder.filePath("x")));
        ZipShell shell;
        shell.Synchronous = true;
        shell.Compress(folder.filePath("b/App.app"), archive.isEmpty() ? QString() : folder.filePath(archive));
        QCOMPARE(shell.ExitCode(), 0);
        QCOMPARE(shell.CurrentOperation(), ZipShell::Idle);
        QVERIFY(QFileInfo::exists(folder.filePath(made)));
    }

    void unpackBesideTheArchiveByDefault()
    {
        QTemporaryDir folder;
        // After name and content, an entry's fields are a link flag, a folder flag, the mode and
        // the host system. For a link, the content is its target.
        QVERIFY(ZipFixture::Write(folder.filePath("a.zip"), {Entry{"App/", {}, false, true}, Entry{"App/f", "data"}}));
        ZipShell shell;
        QSignalSpy unpacked(&shell, &ZipShell::DecompressCompleted);
        shell.Decompress(folder.filePath("a.zip"));
        QVERIFY(unpacked.wait(HangGuard::Ms()));
        // Without a destination, the signal reports the folder that holds the archive.
        QCOMPARE(unpacked.at(0).at(1).toString(), folder.path());
        QVERIFY(QFileInfo::exists(folder.filePath("App/f")));
        QCOMPARE(ZipShell::ContentsOf(folder.filePath("a.zip")), QStringLiteral("App"));
    }

    void damagedArchiveIsAnError()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("bad.zip"), "this is no archive"));
        ZipShell shell;
        QSignalSpy errors(&shell, &ZipShell::Error);
        QSignalSpy unpacked(&shell, &ZipShell::DecompressCompleted);
        shell.Decompress(folder.filePath("bad.zip"), folder.filePath("out"));
        QVERIFY(errors.wait(HangGuard::Ms()));
        // A failed run ends in Error alone; DecompressCompleted would tell a listener that the
        // files are ready to use.
        QCOMPARE(unpacked.count(), 0);
        QCOMPARE(shell.CurrentOperation(), ZipShell::Idle);
    }

    // Nothing of a refused archive is written, inside or outside the destination.
    void unsafeArchivesAreRefused_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        // The harmless file comes first, so unpacking item by item would already have written it
        // when the bad name turns up. The whole archive has to be refused, not just the bad entry.
        QTest::newRow("parent folder") << QList<Entry>{Entry{"ok.txt", "fine"}, Entry{"../x", "escaped"}};
        QTest::newRow("parent folder deeper") << QList<Entry>{Entry{"App/../../x", "escaped"}};
        QTest::newRow("absolute path") << QList<Entry>{Entry{"ok.txt", "fine"}, Entry{"/tmp/vanu-absolute-x", "escaped"}};
        QTest::newRow("link to an absolute place") << QList<Entry>{Entry{"App/etc", "/etc", true}};
        // Seen from App, the three steps up lead to inner, dest and then the test's own folder,
        // two levels above the destination.
        QTest::newRow("link leading out") << QList<Entry>{Entry{"App/up", "../../..", true}, Entry{"App/ok", "fine"}};
        // A name a tool would read as a pattern, beside the plain name it matches.
        QTest::newRow("link named with wildcards") << QList<Entry>{Entry{"App/lnk", "decoy"},
                                                                   Entry{"App/[l]nk", "/etc/passwd", true}};
        // Made on another system: not listed as a link, yet unpacked as one.
        QTest::newRow("link from another host system")
            << QList<Entry>{Entry{"App/ok", "fine"}, Entry{"App/lnk", "/etc/passwd", false, false, 0120777, 2}};
        // Each link lexically inside, the chain outside: up is App, so up/../.. is above the folder.
        QTest::newRow("chain of links") << QList<Entry>{Entry{"App/a/b/", {}, false, true}, Entry{"App/a/b/up", "../..", true},
                                                        Entry{"App/a/b/c", "up/../..", true}};
        // Here the top item itself is a link, so anything later stored under App would land in the
        // temporary folder.
        QTest::newRow("link as the first item") << QList<Entry>{Entry{"App", QDir::tempPath().toUtf8(), true}};
    }
    void unsafeArchivesAreRefused()
    {
        QFETCH(QList<Entry>, entries);
        QTemporaryDir folder;
        QVERIFY(ZipFixture::Write(folder.filePath("evil.zip"), entries));
        // The destination lies two levels down, so an escaping ../x would land in dest/x, still
        // inside the tree that is compared and deleted with the test.
        QVERIFY(QDir().mkpath(folder.filePath("dest/inner")));
        // Taken from the top folder, not just the destination, so files that escape or are left
        // over beside it show up too.
        const QStringList before = treeOf(folder.path());
        ZipShell shell;
        QSignalSpy errors(&shell, &ZipShell::Error);
        QSignalSpy unpacked(&shell, &ZipShell::DecompressCompleted);
        shell.Decompress(folder.filePath("evil.zip"), folder.filePath("dest/inner"));
        QVERIFY(errors.wait(HangGuard::Ms()));
        QCOMPARE(unpacked.count(), 0);
        QCOMPARE(treeOf(folder.path()), before);
        // The absolute path lies outside the compared tree and needs its own check.
        QVERIFY(!QFileInfo::exists("/tmp/vanu-absolute-x"));
        QVERIFY(!QFileInfo::exists(folder.filePath("dest/x")));
    }

    // What is on disk decides, whatever made it: things no archive tool makes are refused too.
    void unsafeItemsOnDisk_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::newRow("hard link") << "hard link";
        QTest::newRow("pipe") << "pipe";
        QTest::newRow("dangling link") << "dangling link";
        QTest::newRow("link to the folder itself") << "link to the folder itself";
    }
    void unsafeItemsOnDisk()
    {
        QFETCH(QString, shape);
        QTemporaryDir outside;
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("App/tavrin"), "program", true));
        // The starting tree must pass, so that a complaint at the end can only come from the item
        // added below.
        QVERIFY(ZipShell::UnsafeItem(folder.path()).isEmpty());
        QVERIFY(TestFiles::Write(outside.filePath("secret"), "mine"));
        const QByteArray item = QFile::encodeName(folder.filePath("App/item"));
        // The branches need no braces because each Qt Test macro expands to a single statement. A
        // hard link can't cross file systems, which is why the outside file sits in another
        // temporary folder. The last case points from App/item to the checked folder itself: it
        // doesn't leave the folder, yet it is refused.
        if (shape == "hard link")
            QCOMPARE(::link(QFile::encodeName(outside.filePath("secret")).constData(), item.constData()), 0);
        else if (shape == "pipe")
            QCOMPARE(::mkfifo(item.constData(), 0600), 0);
        else if (shape == "dangling link")
            QVERIFY(QFile::link("nowhere", folder.filePath("App/item")));
        else
            QVERIFY(QFile::link("..", folder.filePath("App/item")));
        QVERIFY2(!ZipShell::UnsafeItem(folder.path()).isEmpty(), qPrintable(shape));
    }

    void theApplicationMustBeARealFolder()
    {
        QTemporaryDir folder;
        QVERIFY(TestFiles::Write(folder.filePath("Real/tavrin"), "program", true));
        // A plain folder test follows links and would accept this one, so the check has to look at
        // the link itself.
        QVERIFY(QFile::link("Real", folder.filePath("App")));
        QVERIFY(TestFiles::Write(folder.filePath("file"), "x"));
        QVERIFY(ZipShell::UnusableApplication(folder.filePath("Real")).isEmpty());
        QVERIFY(!ZipShell::UnusableApplication(folder.filePath("App")).isEmpty());
        QVERIFY(!ZipShell::UnusableApplication(folder.filePath("file")).isEmpty());
        QVERIFY(!ZipShell::UnusableApplication(folder.filePath("missing")).isEmpty());
    }

    // The folder of an archive may forbid writes: a refusal still leaves nothing behind.
    void refusedArchiveWithLockedFoldersLeavesNothing()
    {
        QTemporaryDir folder;
        // Deleting a file needs write permission on its folder, which mode 0555 withholds from an
        // ordinary user. The link to /etc causes the refusal, and clearing up must then open the
        // locked folder before f can be removed.
        QVERIFY(ZipFixture::Write(folder.filePath("a.zip"), {Entry{"App/locked/f", "x"}, Entry{"App/locked/", {}, false, true, 040555},
                                                             Entry{"App/etc", "/etc", true}}));
        ZipShell shell;
        shell.Synchronous = true;
        shell.Decompress(folder.filePath("a.zip"), folder.filePath("out"));
        QVERIFY(shell.ExitCode() != 0);
        // Holds whether the destination was removed or left empty, as treeOf gives an empty list
        // for both.
        QCOMPARE(treeOf(folder.filePath("out")), QStringList());
    }

    void linksInsideAreKept()
    {
        QTemporaryDir folder;
        // From App/bin the target climbs to App and goes down to lib/real, so it stays inside. A
        // target with .. in it isn't refused for that alone.
        QVERIFY(ZipFixture::Write(folder.filePath("ok.zip"), {Entry{"App/lib/real", "r"}, Entry{"App/bin/link", "../lib/real", true}}));
        ZipShell shell;
        shell.Synchronous = true;
        shell.Decompress(folder.filePath("ok.zip"), folder.filePath("out"));
        QCOMPARE(shell.ExitCode(), 0);
        QCOMPARE(QFileInfo(folder.filePath("out/App/bin/link")).symLinkTarget(), folder.filePath("out/App/lib/real"));
    }

    // Whatever modes an archive gives, nothing unpacked can be changed by another user or runs
    // with our rights when another user starts it, and the release's programs stay runnable.
    void nothingUnpackedIsWritableByOthers_data()
    {
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<bool>("folder");
        // The leading digits are the file type, 0100000 for a regular file and 040000 for a
        // folder; the rest are permissions. Expected is the mode cut by 0755, so 0777 becomes 0755
        // and 0620 becomes 0600.
        QTest::newRow("file 0777") << quint32(0100777) << false;
        QTest::newRow("file 0666") << quint32(0100666) << false;
        QTest::newRow("file 0775") << quint32(0100775) << false;
        QTest::newRow("file 0755") << quint32(0100755) << false;
        QTest::newRow("file 0644") << quint32(0100644) << false;
        QTest::newRow("file 0620") << quint32(0100620) << false;
        QTest::newRow("folder 0777") << quint32(040777) << true;
        QTest::newRow("folder 0775") << quint32(040775) << true;
        QTest::newRow("folder 0755") << quint32(040755) << true;
        QTest::newRow("file set-user-ID 04755") << quint32(0104755) << false;
        QTest::newRow("file set-group-ID 02755") << quint32(0102755) << false;
        QTest::newRow("file all special bits 07777") << quint32(0107777) << false;
        QTest::newRow("folder set-group-ID 02775") << quint32(042775) << true;
        QTest::newRow("folder sticky 01777") << quint32(041777) << true;
    }
    void nothingUnpackedIsWritableByOthers()
    {
        QFETCH(quint32, mode);
        QFETCH(bool, folder);
        QTemporaryDir dir;
        // Each entry makes exactly one item on disk, so the number of entries can be compared with
        // the size of the unpacked tree.
        QList<Entry> entries{Entry{"App/", {}, false, true, 040755}};
        if (folder)
            entries << Entry{"App/item/", {}, false, true, mode} << Entry{"App/item/f", "x", false, false, 0100644};
        else
            entries << Entry{"App/item", "#!/bin/sh\n", false, false, mode};
        QVERIFY(ZipFixture::Write(dir.filePath("a.zip"), entries));
        ZipShell shell;
        QSignalSpy unpacked(&shell, &ZipShell::DecompressCompleted);
        shell.Decompress(dir.filePath("a.zip"), dir.filePath("out"));
        QVERIFY(unpacked.wait(HangGuard::Ms()));

        // lstat reads the item itself and not a link's target. If it fails, the result has every
        // bit set, so a missing item fails the checks instead of slipping through.
        const auto modeOf = [&](const QString& name) {
            struct stat info {};
            return ::lstat(QFile::encodeName(dir.filePath("out/" + name)).constData(), &info) == 0 ? info.st_mode & 07777
                                                                                                    : 07777u;
        };
        // Without this the loop below would pass on an empty tree.
        QCOMPARE(treeOf(dir.filePath("out")).size(), entries.size());
        for (const QString& name : treeOf(dir.filePath("out")))
            QVERIFY2((modeOf(name) & (S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX)) == 0,
                     qPrintable(name + QStringLiteral(": ") + QString::number(modeOf(name), 8)));
        // Every other bit is the archive's: a program stays runnable by whom it was.
        QCOMPARE(modeOf("App/item"), mode & 0755);
        // Takes the owner's execute bit as the measure: 0755 must stay runnable, while 0644 must
        // not become so.
        QCOMPARE(QFileInfo(dir.filePath("out/App/item")).isExecutable(), (mode & S_IXUSR) != 0);
    }

    // The unpacking tool here drops the special bits itself; another tool, or one asked to keep
    // them, would not: the unpacked tree's modes are limited by our own step whatever wrote it.
    void limitedModesKeepNoSpecialBits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<quint32>("mode");
        QTest::addColumn<quint32>("limited");
        QTest::newRow("set-user-ID program") << "bin/tavrin" << false << quint32(04755) << quint32(0755);
        QTest::newRow("set-group-ID program") << "bin/tavrin" << false << quint32(02711) << quint32(0711);
        QTest::newRow("every bit") << "lib/x" << false << quint32(07777) << quint32(0755);
        // Bits are only taken away: 06500 becomes 0500 and doesn't gain the owner's write bit,
        // just as 0640 further down stays as it is.
        QTest::newRow("special bits alone") << "lib/x" << false << quint32(06500) << quint32(0500);
        QTest::newRow("set-group-ID folder") << "share" << true << quint32(02775) << quint32(0755);
        QTest::newRow("sticky folder") << "tmp" << true << quint32(01777) << quint32(0755);
        QTest::newRow("plain file kept") << "lib/y" << false << quint32(0640) << quint32(0640);
    }
    void limitedModesKeepNoSpecialBits()
    {
        QFETCH(QString, name);
        QFETCH(bool, folder);
        QFETCH(quint32, mode);
        QFETCH(quint32, limited);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("App/") + name);
        if (folder)
            QVERIFY(QDir().mkpath(path));
        else
            QVERIFY(TestFiles::Write(path, "#!/bin/sh\n"));
        // chmod sets the exact mode, whereas the modes of newly made files and folders are
        // narrowed by the umask.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        // The system may drop special bits on chmod without an error. Reading the mode back makes
        // sure there is something for LimitModes to remove.
        QCOMPARE(quint32(info.st_mode & 07777), mode);

        // An empty result means success. The call gets only the App folder, so it has to reach the
        // items below it by itself.
        QCOMPARE(ZipShell::LimitModes(dir.filePath("App")), QString());
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(quint32(info.st_mode & 07777), limited);
    }

    void windowsRouteIsRefusedHere()
    {
        ZipShell shell;
        try {
            shell.WindowsUnzip("a.zip", "b");
        } catch (const Updater::UpdateException& error) {
            QCOMPARE(error.Message(), QStringLiteral("This function cannot be used on this platform."));
            // The last stack entry names the method that raised the error, so a caller can tell
            // this refusal from a failed unpacking.
            QCOMPARE(error.Stack().last(), QStringLiteral("Vanu.ZipShell.WindowsUnzip"));
        }
    }
};

// No window is needed, but waiting on signals takes an event loop, which the core application made
// here provides.
QTEST_GUILESS_MAIN(TestZipShell)
#include "tst_zipshell.moc"
