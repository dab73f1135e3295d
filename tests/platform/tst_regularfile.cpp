// Files of the profile are read only when they are regular files, and opened without blocking:
// what lies at a name otherwise (a pipe nobody writes to, a socket, a device, a folder) is
// refused at once with a text that says what it is.

#include "platform/RegularFile.h"
#include "support/UnwrittenPipe.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using tavrin::platform::RegularFile;

namespace {

bool write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Bytes no two of which in a row repeat the same stretch: a wrong offset shows.
QByteArray counted(int size)
{
    QByteArray bytes;
    for (int i = 0; bytes.size() < size; ++i)
        bytes += QByteArray::number(i) + ',';
    return bytes.left(size);
}

} // namespace

class TestRegularFile : public QObject {
    Q_OBJECT
private slots:
    // offset -1: Read with the cap; else Tail from the offset, keeping the last `most` bytes.
    void readsWhatTheFileHolds_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<qint64>("most");
        QTest::addColumn<QByteArray>("expected");
        const QByteArray text = "first line\nsecond line\n";
        const QByteArray large = counted(300 * 1024);
        QTest::newRow("whole") << text << qint64(-1) << RegularFile::kWhole << text;
        QTest::newRow("empty") << QByteArray() << qint64(-1) << RegularFile::kWhole << QByteArray();
        QTest::newRow("capped") << text << qint64(-1) << qint64(5) << text.left(5);
        QTest::newRow("cap beyond the end") << text << qint64(-1) << qint64(1000) << text;
        QTest::newRow("larger than one read") << large << qint64(-1) << RegularFile::kWhole << large;
        QTest::newRow("larger, capped") << large << qint64(-1) << qint64(100000) << large.left(100000);
        QTest::newRow("tail from the offset") << text << qint64(11) << qint64(1000) << text.mid(11);
        QTest::newRow("tail at the end") << text << qint64(text.size()) << qint64(1000) << QByteArray();
        QTest::newRow("tail: the last bytes only") << text << qint64(0) << qint64(5) << text.right(5);
        QTest::newRow("tail of a large file") << large << qint64(1000) << qint64(70000) << large.right(70000);
        QTest::newRow("tail of a file started anew") << text << qint64(text.size() + 50) << qint64(1000) << text;
    }
    void readsWhatTheFileHolds()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, offset);
        QFETCH(qint64, most);
        QFETCH(QByteArray, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("file"));
        QVERIFY(write(path, content));
        const RegularFile::Content read = offset < 0 ? RegularFile::Read(path, most) : RegularFile::Tail(path, offset, most);
        QVERIFY2(read.Ok(), qPrintable(read.problem));
        QCOMPARE(read.bytes.size(), expected.size());
        QCOMPARE(read.bytes, expected);
        QCOMPARE(read.size, qint64(content.size()));
        QCOMPARE(read.error, 0);
    }

    void anythingElseAtTheNameIsNamedAndNeverWaitedOn_data()
    {
        QTest::addColumn<QString>("thing");
        QTest::addColumn<QString>("kind");
        QTest::newRow("pipe nobody writes to") << QStringLiteral("pipe") << QStringLiteral("a named pipe");
        QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("a socket");
        QTest::newRow("device, through a link") << QStringLiteral("device") << QStringLiteral("a device");
        QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("a folder");
    }
    void anythingElseAtTheNameIsNamedAndNeverWaitedOn()
    {
        QFETCH(QString, thing);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.xml"));
        std::unique_ptr<UnwrittenPipe> pipe;
        int listener = -1;
        const auto closeListener = qScopeGuard([&] {
            if (listener >= 0)
                ::close(listener);
        });
        if (thing == QLatin1String("pipe")) {
            pipe = std::make_unique<UnwrittenPipe>(path);
            QVERIFY(pipe->IsMade());
        } else if (thing == QLatin1String("socket")) {
            listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address {};
            address.sun_family = AF_UNIX;
            const QByteArray name = QFile::encodeName(path);
            QVERIFY(size_t(name.size()) < sizeof address.sun_path);
            std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
            QCOMPARE(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
            QCOMPARE(::listen(listener, 1), 0);
        } else if (thing == QLatin1String("device")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/null"), path));
        } else {
            QVERIFY(QDir().mkdir(path));
        }

        const QString problem = path + QStringLiteral(" is ") + kind + QStringLiteral(", not a regular file");
        RegularFile::Content read, tail, opening;
        int opened = -2;
        const auto readAll = [&] {
            read = RegularFile::Read(path);
            tail = RegularFile::Tail(path, 0, 1000);
            opened = RegularFile::Open(path, &opening);
        };
        if (pipe)
            QVERIFY(pipe->EndsWithoutWaiting(readAll));
        else
            readAll();
        for (const RegularFile::Content& content : {read, tail, opening}) {
            QCOMPARE(content.found, RegularFile::Found::Other);
            QCOMPARE(content.problem, problem);
            QCOMPARE(content.reason, QStringLiteral("it is ") + kind + QStringLiteral(", not a regular file"));
            QVERIFY(content.bytes.isEmpty());
        }
        QCOMPARE(opened, -1);

        // One the caller opened itself is refused as well.
        if (thing == QLatin1String("pipe") || thing == QLatin1String("folder")) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            QVERIFY(fd >= 0);
            const RegularFile::Content content = RegularFile::ReadOpened(fd, path);
            ::close(fd);
            QCOMPARE(content.found, RegularFile::Found::Other);
            QCOMPARE(content.problem, problem);
        }
    }

    void nothingThereIsAbsentAndAnUnreadableFileFails()
    {
        QTemporaryDir dir;
        const QString missing = dir.filePath(QStringLiteral("missing"));
        RegularFile::Content read = RegularFile::Read(missing);
        QCOMPARE(read.found, RegularFile::Found::Absent);
        QCOMPARE(read.error, ENOENT);
        QCOMPARE(read.problem, QStringLiteral("Cannot read %1: %2").arg(missing, QString::fromLocal8Bit(std::strerror(ENOENT))));

        // A file where a folder on the way should be: nothing is there either.
        const QString file = dir.filePath(QStringLiteral("file"));
        QVERIFY(write(file, "x"));
        read = RegularFile::Tail(file + QStringLiteral("/below"), 0, 10);
        QCOMPARE(read.found, RegularFile::Found::Absent);
        QCOMPARE(read.error, ENOTDIR);

        if (::geteuid() == 0)
            QSKIP("root reads every file");
        QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner));
        read = RegularFile::Read(file);
        QCOMPARE(read.found, RegularFile::Found::Failed);
        QCOMPARE(read.error, EACCES);
        QCOMPARE(read.reason, QString::fromLocal8Bit(std::strerror(EACCES)));
        QCOMPARE(RegularFile::Open(file), -1);
    }

    // What Open gives is the file's own descriptor, at its start, to read as any file.
    void anOpenedFileReadsAsAnyFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("record"));
        QVERIFY(write(path, "4242\n"));
        const int fd = RegularFile::Open(path);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([fd] { ::close(fd); });
        QCOMPARE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
        char buffer[16] = {};
        QCOMPARE(::read(fd, buffer, sizeof buffer), ssize_t(5));
        QCOMPARE(QByteArray(buffer, 5), QByteArray("4242\n"));
    }
};

QTEST_MAIN(TestRegularFile)
#include "tst_regularfile.moc"
