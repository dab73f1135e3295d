// What a writer that is gone left in a folder of ours is removed, and only that: a plain file named
// after a file this program writes there, with the whole mark of a writer proved gone. The user's
// drafts, other programs' files, links, pipes and folders that look alike stay, untouched.

#include "platform/Leftovers.h"
#include "support/AsAUser.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::platform::Leftovers;

namespace {

// True only when every byte was accepted. An existing file of that name is replaced.
bool writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Looks at the name itself and does not follow a link, so a link to nothing still counts as there.
// Nothing is opened either: a pipe cannot block the check, and a file with mode 0 is seen like the
// rest.
bool there(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

} // namespace

// Plants one suspicious name per row in a folder, runs the removal on the folder's descriptor and
// compares the listings before and after. Marks come from real processes, one killed and one left
// running, so that the proof that a writer is gone is put to work and not imitated. The second
// test narrows the removal to a single file name.
class TestLeftovers : public QObject {
    Q_OBJECT

private slots:
    // name: GONE stands for the mark of a writer that is gone, GONEPID for its number alone, LIVE
    // for the mark of one at work, REUSED for this process's number with another start time.
    // The new files of writes of config.xml are looked for (as at start, or at the next write);
    // the locks set aside beside tavrin-instance.lock are looked for as a start does, held or not.
    void onlyOurOwnLeftoversGo_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("removed");
        // The two families of names: new files of an unfinished write of config.xml, and locks set
        // aside. What follows the prefix must be a whole mark, a dash and a short last part.
        const QString ours = QStringLiteral(".config.xml.new-");
        const QString aside = QStringLiteral("tavrin-instance.lock.gone-");

        // No name is given for the two "written" rows, since BeginWrite chooses it; the test finds
        // it in the folder.
        QTest::newRow("a write killed midway") << QString() << QStringLiteral("written, gone") << true;
        QTest::newRow("a write at work") << QString() << QStringLiteral("written, at work") << false;
        QTest::newRow("ours, its writer gone") << ours + QStringLiteral("GONE-k3") << QStringLiteral("file") << true;
        QTest::newRow("ours, its writer at work") << ours + QStringLiteral("LIVE-k3") << QStringLiteral("file") << false;
        // A live process has this number, but its start time differs, so the writer that left the
        // file is gone all the same.
        QTest::newRow("ours, its number reused") << ours + QStringLiteral("REUSED-k3") << QStringLiteral("file") << true;
        QTest::newRow("the user's draft") << QStringLiteral(".notes.txt.new-GONEPID-draft") << QStringLiteral("file") << false;
        QTest::newRow("another program's") << QStringLiteral(".x.plist.new-GONEPID-x") << QStringLiteral("file") << false;
        QTest::newRow("a second draft") << QStringLiteral(".thesis.new-GONEPID-2") << QStringLiteral("file") << false;
        // A number and one more field could pass for a mark, but then the last part is absent.
        // Without a proved start time and that part the file stays.
        QTest::newRow("a draft of our name, a number alone") << ours + QStringLiteral("GONEPID-2") << QStringLiteral("file") << false;
        QTest::newRow("a draft of our name, a word") << ours + QStringLiteral("GONEPID-draft") << QStringLiteral("file") << false;
        // The mark is whole and its writer gone; the file stays because .x.plist is not among the
        // names passed to the removal.
        QTest::newRow("another program's, with a whole mark") << QStringLiteral(".x.plist.new-GONE-k3") << QStringLiteral("file") << false;
        QTest::newRow("a whole mark, more after it") << ours + QStringLiteral("GONE-k3-copy") << QStringLiteral("file") << false;
        // The last part is checked as well: k3 passes, while eight characters here and the capital
        // in the next row do not.
        QTest::newRow("a whole mark, a longer part") << ours + QStringLiteral("GONE-k3k3k3k3") << QStringLiteral("file") << false;
        QTest::newRow("a whole mark, capitals") << ours + QStringLiteral("GONE-K3") << QStringLiteral("file") << false;
        QTest::newRow("a link to the user's file") << ours + QStringLiteral("GONE-k3") << QStringLiteral("link") << false;
        QTest::newRow("a link to nothing") << ours + QStringLiteral("GONE-k3") << QStringLiteral("dangling link") << false;
        QTest::newRow("a named pipe") << ours + QStringLiteral("GONE-k3") << QStringLiteral("pipe") << false;
        QTest::newRow("a folder") << ours + QStringLiteral("GONE-k3") << QStringLiteral("folder") << false;
        // By type and name this is a regular file that fits; its link count of 2 shows that it has
        // another name elsewhere.
        QTest::newRow("the user's file, by a hard link") << ours + QStringLiteral("GONE-k3") << QStringLiteral("hard link") << false;
        QTest::newRow("set aside, its start gone") << aside + QStringLiteral("GONE-1") << QStringLiteral("file") << true;
        QTest::newRow("set aside, its start at work") << aside + QStringLiteral("LIVE-1") << QStringLiteral("file") << false;
        QTest::newRow("set aside, its start gone, still held") << aside + QStringLiteral("GONE-1") << QStringLiteral("held") << false;
        // A lock that cannot be opened cannot be shown to be free, so it is treated like one that
        // is held.
        QTest::newRow("set aside, its start gone, its lock not to be looked at")
            << aside + QStringLiteral("GONE-1") << QStringLiteral("unreadable") << false;
        QTest::newRow("set aside, an earlier version's number alone") << aside + QStringLiteral("GONEPID-1") << QStringLiteral("file") << false;
        QTest::newRow("set aside, a link") << aside + QStringLiteral("GONE-1") << QStringLiteral("link") << false;
        QTest::newRow("set aside, a named pipe") << aside + QStringLiteral("GONE-1") << QStringLiteral("pipe") << false;
    }
    void onlyOurOwnLeftoversGo()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        // The user's file lies outside the folder being cleared, so a link from inside that was
        // followed would show up as damage here.
        QTemporaryDir elsewhere;
        const QString folderPath = QDir(dir.path()).filePath(QStringLiteral("ours"));
        QVERIFY(QDir().mkdir(folderPath));
        const QDir folder(folderPath);
        const QString usersFile = QDir(elsewhere.path()).filePath(QStringLiteral("notes.txt"));
        QVERIFY(writePlain(usersFile, "the user's own words"));
        QVERIFY(writePlain(folder.filePath(QStringLiteral("config.xml")), "<configuration/>"));

        const bool written = kind.startsWith(QLatin1String("written"));
        // Both writers run in every row, even where they write nothing, because their marks and
        // numbers are needed for the names.
        WriterProcess gone([&] {
            if (written && kind.endsWith(QLatin1String("gone")))
                WriterProcess::BeginWrite(folderPath, "config.xml");
        });
        WriterProcess live([&] {
            if (written && kind.endsWith(QLatin1String("at work")))
                WriterProcess::BeginWrite(folderPath, "config.xml");
        });
        QVERIFY(gone.Ready());
        QVERIFY(live.Ready());
        const QByteArray goneMark = gone.Mark();
        const QList<QByteArray> own = Leftovers::OwnMark().split('-');
        // A mark is two fields, number and start time, joined by a dash. The REUSED name below
        // takes both by index, so the shape is checked first.
        QCOMPARE(goneMark.split('-').size(), 2);
        QCOMPARE(own.size(), 2);
        // The mark was taken while the writer still ran; from here on it names a process that is
        // gone.
        gone.Kill();
        if (written) {
            // Hidden is needed because the name starts with a dot. Exactly one match shows that
            // only the intended writer began a write.
            const QStringList made = folder.entryList({QStringLiteral(".config.xml.new-*")}, QDir::Files | QDir::Hidden);
            QCOMPARE(made.size(), 1);
            name = made.first();
        } else {
            // GONEPID must be replaced before GONE, which is its beginning; otherwise GONEPID-2
            // would become a whole mark followed by PID-2. With number 4321 and mark 4321-98765,
            // GONEPID-2 gives 4321-2 and GONE-k3 gives 4321-98765-k3. The match is case-sensitive,
            // so the .gone- in the lock's prefix is left alone.
            name.replace(QLatin1String("GONEPID"), QString::number(gone.Pid()))
                .replace(QLatin1String("GONE"), QString::fromLatin1(goneMark))
                .replace(QLatin1String("LIVE"), QString::fromLatin1(live.Mark()))
                .replace(QLatin1String("REUSED"),
                         QString::fromLatin1(own.at(0)) + QLatin1Char('-') + QString::number(own.at(1).toLongLong() - 1));
        }
        const QString path = folder.filePath(name);
        const QByteArray encoded = QFile::encodeName(path);
        // Stays -1 unless the row holds the lock. The guard closes the descriptor, and so lets the
        // lock go, also when a check fails and leaves the function early.
        int holder = -1;
        const auto release = qScopeGuard([&holder] {
            if (holder >= 0)
                ::close(holder);
        });
        // The "written" kinds match none of these branches, as their file is already in the
        // folder.
        if (kind == QLatin1String("file") || kind == QLatin1String("held") || kind == QLatin1String("unreadable"))
            QVERIFY(writePlain(path, "1\ntavrin\nhere\n"));
        else if (kind == QLatin1String("link"))
            QCOMPARE(::symlink(QFile::encodeName(usersFile).constData(), encoded.constData()), 0);
        else if (kind == QLatin1String("dangling link"))
            QCOMPARE(::symlink("/nonexistent/tavrin", encoded.constData()), 0);
        else if (kind == QLatin1String("pipe"))
            QCOMPARE(::mkfifo(encoded.constData(), 0600), 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkdir(path));
        else if (kind == QLatin1String("hard link"))
            QCOMPARE(::link(QFile::encodeName(usersFile).constData(), encoded.constData()), 0);
        // A flock belongs to the open file and not to the process, so the removal meets this lock
        // even though it runs in the same process, once it opens the file for itself. LOCK_NB
        // makes an unexpected holder a failure and not a hang.
        if (kind == QLatin1String("held")) {
            holder = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
            QVERIFY(holder >= 0);
            QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        }
        if (kind == QLatin1String("unreadable"))
            QCOMPARE(::chmod(encoded.constData(), 0), 0);
        // Listed once everything is planted. System is needed for pipes and for links that lead
        // nowhere, which would otherwise be absent from both lists.
        const QStringList before = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);

        // The removal gets the folder as a descriptor; the test opened it and closes it by the
        // guard.
        const int opened = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(opened >= 0);
        const auto closeFolder = qScopeGuard([opened] { ::close(opened); });
        // The superuser too opens the file by its mode.
        std::optional<AsAUser> asAUser;
        // Only this row needs the lowered rights. Where they cannot be lowered the mode would not
        // keep the file from being opened, and the row would prove nothing.
        if (kind == QLatin1String("unreadable")) {
            asAUser.emplace();
            if (!asAUser->ok())
                QSKIP("the capabilities that open a file whatever its mode cannot be lowered here");
        }
        // The lock's name selects the removal that keeps held files. All other rows go through the
        // one for temporaries, with the two names whose writes may be cleared.
        if (name.startsWith(QLatin1String("tavrin-instance.lock")))
            Leftovers::Remove(opened, "tavrin-instance.lock.gone-", Leftovers::Held::Kept);
        else
            Leftovers::RemoveTemporaries(opened, {"config.xml", "api.json"});
        // Ended right after the removal, so the checks below do not run under it.
        asAUser.reset();

        QCOMPARE(there(path), !removed);
        QStringList after = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        // Putting the removed name back must give the earlier listing exactly; a second file gone,
        // or a new one, would break the match.
        if (removed)
            after << name;
        after.sort();
        QStringList expected = before;
        expected.sort();
        // Nothing else in the folder went, and nothing a link leads to was touched.
        QCOMPARE(after, expected);
        // "the user's own words" is 20 bytes; a link followed for writing or truncation would
        // change that.
        QCOMPARE(QFile(usersFile).size(), qint64(20));
        QVERIFY(QFile::exists(folder.filePath(QStringLiteral("config.xml"))));
    }

    // A write of the name itself clears only what its gone writers left, as the start does.
    void theNextWriteOfANameClearsOnlyItsOwnLeftovers()
    {
        QTemporaryDir dir;
        // One process begins both writes, so the two leftovers carry the same mark and differ only
        // in the file they belong to.
        WriterProcess gone([&] {
            WriterProcess::BeginWrite(dir.path(), "config.xml");
            WriterProcess::BeginWrite(dir.path(), "api.json");
        });
        QVERIFY(gone.Ready());
        const QString mark = QString::fromLatin1(gone.Mark());
        gone.Kill();
        // Two drafts with the gone writer's number but no whole mark, and one file with the whole
        // mark under a name that is not config.xml.
        const QStringList planted = {QStringLiteral(".config.xml.new-%1-draft").arg(gone.Pid()),
                                     QStringLiteral(".config.xml.new-%1-2").arg(gone.Pid()),
                                     QStringLiteral(".notes.txt.new-%1-k3").arg(mark)};
        for (const QString& name : planted)
            QVERIFY(writePlain(QDir(dir.path()).filePath(name), "mine"));
        // This one is a true leftover of a gone writer, yet it has to survive, because the removal
        // below is asked about config.xml only.
        const QStringList apiLeft = QDir(dir.path()).entryList({QStringLiteral(".api.json.new-*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(apiLeft.size(), 1);

        const int opened = ::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(opened >= 0);
        // Only the prefix of the one name is passed, in contrast to the list of names given to
        // RemoveTemporaries.
        Leftovers::Remove(opened, Leftovers::TemporaryPrefix("config.xml"));
        ::close(opened);

        QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        left.sort();
        // Four names are expected: the three planted and the one for api.json. The unfinished
        // config.xml write is not among them, so the comparison fails if it is still there.
        QStringList expected = planted + apiLeft;
        expected.sort();
        QCOMPARE(left, expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so moc's output for it has to be
// included after the class.
QTEST_MAIN(TestLeftovers)
#include "tst_leftovers.moc"
