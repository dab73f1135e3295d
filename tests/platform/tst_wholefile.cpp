// The whole-or-nothing writer on a disk that fills up. Two ways to fill it:
//  - "tmpfs": a real 64 KiB file system mounted for the test (needs the right to mount, as root
//    in this sandbox; skipped where it is missing);
//  - "file size limit": the process's file size limit (RLIMIT_FSIZE), which makes the kernel
//    refuse the write that crosses it, as a full disk does, and works for any user.
// Either way the failure shows only when the buffered content is flushed, which is the case a
// commit alone does not catch.
#include "common/IOException.h"
#include "platform/Leftovers.h"
#include "platform/WholeFile.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/FileSteps.h"
#include "provisioning/XmlDocument.h"
#include "support/WriterProcess.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using tavrin::WholeFile;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writePlain(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A small disk, or a limit that acts like one, for the life of the object.
class FullDisk {
public:
    explicit FullDisk(const QString& how) : mHow(how)
    {
        if (!mDir.isValid())
            return;
        if (how == QLatin1String("tmpfs")) {
            mMounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"),
                                                                   QStringLiteral("-o"), QStringLiteral("size=64k"),
                                                                   QStringLiteral("tmpfs"), mDir.path()})
                       == 0;
            mReady = mMounted;
        } else {
            ::signal(SIGXFSZ, SIG_IGN);
            ::getrlimit(RLIMIT_FSIZE, &mSaved);
            mReady = true;
        }
    }
    ~FullDisk()
    {
        Unlimit();
        if (mMounted)
            QProcess::execute(QStringLiteral("umount"), {mDir.path()});
    }
    bool ready() const { return mReady; }
    QString path() const { return mDir.path(); }
    // From now on no file can grow past this many bytes (both ways of filling).
    void Fill(qint64 roomLeft)
    {
        if (mHow == QLatin1String("tmpfs")) {
            QFile ballast(QDir(mDir.path()).filePath(QStringLiteral("ballast")));
            ballast.open(QIODevice::WriteOnly);
            const QByteArray block(4096, 'x');
            while (ballast.write(block) == block.size() && ballast.flush()) {
            }
            ballast.close();
            // Free the room wanted again (tmpfs counts whole pages).
            ballast.resize(qMax<qint64>(0, ballast.size() - roomLeft));
        } else {
            rlimit limit = mSaved;
            limit.rlim_cur = rlim_t(roomLeft);
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
    }
    void Unlimit()
    {
        if (mHow != QLatin1String("tmpfs"))
            ::setrlimit(RLIMIT_FSIZE, &mSaved);
    }

private:
    QString mHow;
    QTemporaryDir mDir;
    bool mMounted = false;
    bool mReady = false;
    rlimit mSaved{};
};

} // namespace

class TestWholeFile : public QObject {
    Q_OBJECT
private slots:
    void aFullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("tmpfs") << QStringLiteral("tmpfs");
        QTest::newRow("file size limit") << QStringLiteral("file size limit");
    }
    void aFullDiskKeepsTheOldFile()
    {
        QFETCH(QString, how);
        FullDisk disk(how);
        if (!disk.ready())
            QSKIP("No small file system can be mounted here; the file size limit row covers the same failure");
        const QString path = QDir(disk.path()).filePath(QStringLiteral("config.xml"));
        const QByteArray old = "<configuration version=\"37\">" + QByteArray(5000, ' ') + "</configuration>\n";
        QVERIFY(writePlain(path, old));
        disk.Fill(8 * 1024);

        // Smaller than Qt's write buffer, larger than the room: only the flush can fail.
        const QByteArray bigger(12 * 1024, 'n');
        QString error;
        QFileDevice::FileError code = QFileDevice::NoError;
        QVERIFY(!WholeFile::Write(path, bigger, &error, std::nullopt, &code));
        disk.Unlimit();
        QCOMPARE(code, QFileDevice::WriteError);
        QVERIFY2(error.startsWith(QStringLiteral("Cannot write ") + path + QStringLiteral(": ")), qPrintable(error));
        QCOMPARE(readAll(path), old);
        // No temporary file is left behind to fill the disk further.
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), how == "tmpfs" ? 2 : 1);

        // The callers' writer raises, and config.xml's write-back reports the failure and keeps
        // the file as it was.
        disk.Fill(8 * 1024);
        int errorNumber = 0;
        try {
            tavrin::FileSteps::WriteAll(path, bigger);
        } catch (const tavrin::IOException& e) {
            errorNumber = e.ErrorNumber();
        }
        // The callers trace the number beside the message.
        QCOMPARE(errorNumber, int(QFileDevice::WriteError));
        const tavrin::XmlDocument document = tavrin::XmlDocument::Parse(
            "<configuration>" + QByteArray(12 * 1024, ' ') + "<device id=\"x\"/></configuration>");
        QVERIFY(!tavrin::DaemonConfigFile::WriteBack(document, path, QStringLiteral("saved")));
        disk.Unlimit();
        QCOMPARE(readAll(path), old);

        // With room again the same write goes through whole.
        if (how == QLatin1String("tmpfs"))
            QFile::remove(QDir(disk.path()).filePath(QStringLiteral("ballast")));
        QVERIFY(WholeFile::Write(path, bigger, &error));
        QCOMPARE(readAll(path), bigger);
    }

    void permissionsOfTheWrittenFile()
    {
        QTemporaryDir dir;
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        QVERIFY(WholeFile::Write(fresh, "a", nullptr, ownerOnly));
        QCOMPARE(QFile::permissions(fresh) & 0x7077, ownerOnly & 0x7077);

        // Without the argument a replaced file keeps its own, with it the file gets them.
        const QString kept = dir.filePath(QStringLiteral("kept"));
        QVERIFY(writePlain(kept, "old"));
        const QFileDevice::Permissions shared = ownerOnly | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        QVERIFY(QFile::setPermissions(kept, shared));
        QVERIFY(WholeFile::Write(kept, "new"));
        QCOMPARE(QFile::permissions(kept) & 0x7077, shared & 0x7077);
        QVERIFY(WholeFile::Write(kept, "newer", nullptr, ownerOnly));
        QCOMPARE(QFile::permissions(kept) & 0x7077, ownerOnly & 0x7077);
        QCOMPARE(readAll(kept), QByteArray("newer"));
    }

    // A file replaced keeps its mode, but never a set-id or sticky bit: the written file is data,
    // not a program to run as its owner or group.
    void aReplacedFileKeepsNoSetIdOrStickyBit_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("set-user-id") << 04755 << 0755;
        QTest::newRow("set-group-id") << 02750 << 0750;
        QTest::newRow("sticky") << 01644 << 0644;
    }
    void aReplacedFileKeepsNoSetIdOrStickyBit()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("vanu_updater.sh"));
        QVERIFY(writePlain(path, "old"));
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(before)), 0);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), before);

        QString error;
        QVERIFY2(WholeFile::Write(path, "new", &error), qPrintable(error));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(QString::number(info.st_mode & 07777, 8), QString::number(after, 8));
        QCOMPARE(readAll(path), QByteArray("new"));
    }

    // A write killed midway leaves its new file beside the name. The next write of the name
    // removes what writers that are gone left there, and never the file of one still at work.
    void whatAWriterThatIsGoneLeftIsRemovedAtTheNextWrite_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<bool>("removed");
        QTest::newRow("killed midway") << QStringLiteral("killed") << true;
        QTest::newRow("killed, not yet reaped") << QStringLiteral("ended") << true;
        QTest::newRow("still at work") << QStringLiteral("at work") << false;
        QTest::newRow("its number now this process's") << QStringLiteral("number reused") << true;
        // A number alone cannot be told from a user's second draft (".thesis.new-PID-2"): it stays.
        QTest::newRow("an earlier version's, its writer gone") << QStringLiteral("earlier, gone") << false;
        QTest::newRow("an earlier version's, its writer running") << QStringLiteral("earlier, running") << false;
        QTest::newRow("a name of nobody's writing") << QStringLiteral("no writer") << false;
    }
    void whatAWriterThatIsGoneLeftIsRemovedAtTheNextWrite()
    {
        QFETCH(QString, writer);
        QFETCH(bool, removed);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(writePlain(path, "old"));
        const QString prefix = QStringLiteral(".config.xml.new-");
        const bool begins = writer == QLatin1String("killed") || writer == QLatin1String("ended")
                            || writer == QLatin1String("at work");
        WriterProcess process([&] {
            if (begins)
                WriterProcess::BeginWrite(dir.path(), "config.xml");
        });
        QVERIFY(process.Ready());
        QString leftover;
        if (begins) {
            const QStringList made = QDir(dir.path()).entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden);
            QCOMPARE(made.size(), 1);
            leftover = made.first();
            QCOMPARE(QFileInfo(dir.filePath(leftover)).size(), 1 << 20);
            if (writer != QLatin1String("at work"))
                process.Kill(writer == QLatin1String("killed"));
        } else {
            if (writer == QLatin1String("number reused")) {
                const QList<QByteArray> own = tavrin::platform::Leftovers::OwnMark().split('-');
                QCOMPARE(own.size(), 2);
                leftover = prefix + own.at(0) + QLatin1Char('-') + QString::number(own.at(1).toLongLong() - 1)
                           + QStringLiteral("-k3");
            } else if (writer.startsWith(QLatin1String("earlier"))) {
                leftover = prefix + QString::number(process.Pid()) + QStringLiteral("-k3");
                if (writer.endsWith(QLatin1String("gone")))
                    process.Kill();
            } else {
                leftover = prefix + QStringLiteral("draft-2");
            }
            QVERIFY(writePlain(dir.filePath(leftover), "part of a config"));
        }

        QString error;
        QVERIFY2(WholeFile::Write(path, "new", &error), qPrintable(error));
        QCOMPARE(readAll(path), QByteArray("new"));
        QStringList expected{QStringLiteral("config.xml")};
        if (!removed)
            expected << leftover;
        expected.sort();
        QStringList there = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        there.sort();
        QCOMPARE(there, expected);
    }

    // A link at the name is replaced by the written file: what it leads to is never opened, and
    // its mode is not taken for the file's.
    void aLinkAtTheNameIsReplaced_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("leadsTo");
        QTest::addColumn<int>("mode");
        for (const QString& leadsTo : {QStringLiteral("a file"), QStringLiteral("nothing"), QStringLiteral("a folder"),
                                       QStringLiteral("a file, by a hard link")}) {
            QTest::addRow("by path, to %s", qPrintable(leadsTo)) << QStringLiteral("path") << leadsTo << 0644;
            QTest::addRow("by path with permissions, to %s", qPrintable(leadsTo))
                << QStringLiteral("permissions") << leadsTo << 0600;
            QTest::addRow("in an opened folder, to %s", qPrintable(leadsTo)) << QStringLiteral("opened") << leadsTo << 0600;
        }
    }
    void aLinkAtTheNameIsReplaced()
    {
        QFETCH(QString, writer);
        QFETCH(QString, leadsTo);
        QFETCH(int, mode);
        const mode_t umask = ::umask(022);
        const auto restore = qScopeGuard([umask] { ::umask(umask); });
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("profile")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("mine/folder")));
        const QString own = dir.filePath(QStringLiteral("mine/thesis.txt"));
        QVERIFY(writePlain(own, "the user's own words\n"));
        QCOMPARE(::chmod(QFile::encodeName(own).constData(), 0604), 0);
        const QString target = leadsTo == QLatin1String("a file") ? own
                               : leadsTo == QLatin1String("a folder") ? dir.filePath(QStringLiteral("mine/folder"))
                                                                      : dir.filePath(QStringLiteral("mine/missing"));
        const QString name = dir.filePath(QStringLiteral("profile/config.xml"));
        // A hard link: the user's file itself under a second name, whose mode is not the new file's either.
        if (leadsTo.endsWith(QLatin1String("hard link")))
            QCOMPARE(::link(QFile::encodeName(own).constData(), QFile::encodeName(name).constData()), 0);
        else
            QVERIFY(QFile::link(target, name));

        QString error;
        bool written = false;
        if (writer == QLatin1String("opened")) {
            const int folder = ::open(QFile::encodeName(dir.filePath(QStringLiteral("profile"))).constData(), O_PATH | O_DIRECTORY);
            QVERIFY(folder >= 0);
            written = WholeFile::WriteIn(folder, dir.filePath(QStringLiteral("profile")), QStringLiteral("config.xml"), "new", &error);
            ::close(folder);
        } else {
            const auto permissions = writer == QLatin1String("permissions")
                                         ? std::optional(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
                                         : std::nullopt;
            written = WholeFile::Write(name, "new", &error, permissions);
        }
        QVERIFY2(written, qPrintable(error));

        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(name).constData(), &info), 0);
        QVERIFY(S_ISREG(info.st_mode));
        QCOMPARE(int(info.st_mode & 07777), mode);
        QCOMPARE(int(info.st_nlink), 1);
        QCOMPARE(readAll(name), QByteArray("new"));
        QCOMPARE(readAll(own), QByteArray("the user's own words\n"));
        QCOMPARE(::stat(QFile::encodeName(own).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 07777), 0604);
        QCOMPARE(int(info.st_nlink), 1);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("mine/missing"))));
        QVERIFY(QDir(dir.filePath(QStringLiteral("mine/folder"))).isEmpty());
        // Nothing is left beside it.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("profile"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("config.xml")});
    }

    void aFolderThatCannotBeWrittenKeepsTheOldFile()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("regfolderid"));
        QVERIFY(writePlain(path, "ABC"));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString error;
        QVERIFY(!WholeFile::Write(path, "DEF", &error));
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(error.contains(path));
        QCOMPARE(readAll(path), QByteArray("ABC"));
    }
};

QTEST_GUILESS_MAIN(TestWholeFile)
#include "tst_wholefile.moc"
