// Files of the profile are read only when they are regular files, and opened without blocking:
// what lies at a name otherwise (a pipe nobody writes to, a socket, a device, a folder) is
// refused at once with a text that says what it is.

#include "platform/RegularFile.h"
#include "support/UnwrittenPipe.h"
#include "support/WithoutProc.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocale>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <memory>
#include <cstring>
#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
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

// What reads of a name did while another thread swapped a link at it between a regular file and a
// named pipe: what each read got, and how often the pipe was opened (the system tells a watch).
struct Race {
    int calls = 0;
    int files = 0;
    int pipes = 0;
    int refused = 0; // refused for want of /proc
    int opens = 0;
    char wrong[200] = {}; // the first read that got something else
};

Race RaceReads(const QString& folder)
{
    Race race;
    const QDir dir(folder);
    const QString file = dir.filePath(QStringLiteral("file"));
    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    const QString name = dir.filePath(QStringLiteral("config.xml"));
    const QString spare = dir.filePath(QStringLiteral("spare"));
    const auto fail = [&race](const QByteArray& what) {
        if (!race.wrong[0])
            qstrncpy(race.wrong, what.constData(), sizeof race.wrong);
        return race;
    };
    if (!write(file, "content\n") || ::mkfifo(QFile::encodeName(pipe).constData(), 0600) != 0 || !QFile::link(file, name)
        || !QFile::link(pipe, spare))
        return fail("the files could not be made");
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0)
        return fail("no inotify");
    const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
    // Closes are watched too: the system merges an event into the same one just before it.
    if (::inotify_add_watch(watch, QFile::encodeName(pipe).constData(), IN_OPEN | IN_CLOSE) < 0)
        return fail("no watch on the pipe");

    std::atomic<bool> stop {false};
    // The other link waits beside it; each swap exchanges the two names in one step.
    std::thread swapper([&] {
        const QByteArray from = QFile::encodeName(spare);
        const QByteArray to = QFile::encodeName(name);
        while (!stop)
            ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_EXCHANGE);
    });
    const auto join = qScopeGuard([&] {
        stop = true;
        swapper.join();
    });

    // Bounded in calls and in time; neither is asserted, only what the calls did.
    constexpr int kCalls = 20000;
    constexpr int kMostCalls = 200000;
    constexpr qint64 kMostMs = 30000;
    QElapsedTimer clock;
    clock.start();
    while (race.calls < kMostCalls && clock.elapsed() < kMostMs
           && (race.calls < kCalls || ((race.files == 0 || race.pipes == 0) && race.refused == 0))) {
        const RegularFile::Content read = RegularFile::Read(name);
        ++race.calls;
        if (read.Ok() && read.bytes == "content\n")
            ++race.files;
        else if (read.found == RegularFile::Found::Other && read.reason == QLatin1String("it is a named pipe, not a regular file"))
            ++race.pipes;
        else if (read.found == RegularFile::Found::Failed && read.reason.startsWith(QLatin1String("/proc is not mounted"))
                 && read.problem.contains(name))
            ++race.refused;
        else
            fail(QByteArray::number(int(read.found)) + ' ' + read.problem.toUtf8());
    }
    stop = true;

    alignas(inotify_event) char buffer[64 * 1024];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            race.opens += (event->mask & IN_OPEN) != 0;
            race.opens += (event->mask & IN_Q_OVERFLOW) != 0;
            at += ssize_t(sizeof(inotify_event)) + event->len;
        }
    }
    return race;
}

// Runs run in a child process without /proc (WithoutProc), and gives what it returned; the
// reason when the machine cannot make one.
QString InNamespaceWithoutProc(const std::function<Race()>& run, Race* result)
{
    QString refusal;
    const QByteArray said = WithoutProc::Run(
        [&run] {
            const Race race = run();
            return QByteArray(reinterpret_cast<const char*>(&race), sizeof race);
        },
        &refusal);
    if (!refusal.isEmpty())
        return refusal;
    if (said.size() != qsizetype(sizeof(Race)))
        return QStringLiteral("the child ended without a word");
    std::memcpy(result, said.constData(), sizeof(Race));
    return {};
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
        // Short, whatever the session's temporary folder: a socket's path has little room.
        QTemporaryDir dir(QStringLiteral("/tmp/trf-XXXXXX"));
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

    // What is opened is what was looked at: while another thread swaps a link at the name between
    // a regular file and a named pipe, as fast as it can, the reads get the file's content or name
    // the pipe, and never open the pipe (its writer would see a reader; a device's driver would be
    // called). The system tells every open of the pipe to a watch on it. Without /proc (a mount
    // namespace whose /proc is an empty folder, as in a container that mounts none) nothing can
    // reopen what was looked at: no file is read (each read is refused, saying why, or names the
    // pipe it looked at), and nothing is opened.
    void aLinkSwappedMeanwhileNeverGetsAnythingElseOpened_data()
    {
        QTest::addColumn<bool>("withProc");
        QTest::newRow("with /proc") << true;
        QTest::newRow("without /proc") << false;
    }
    void aLinkSwappedMeanwhileNeverGetsAnythingElseOpened()
    {
        QFETCH(bool, withProc);
        QTemporaryDir dir;
        Race race;
        if (withProc) {
            race = RaceReads(dir.path());
        } else {
            const QString why = InNamespaceWithoutProc([&dir] { return RaceReads(dir.path()); }, &race);
            if (!why.isEmpty())
                QSKIP(qPrintable(why));
        }
        QVERIFY2(!race.wrong[0], race.wrong);
        if (withProc && (race.files == 0 || race.pipes == 0))
            QSKIP("the swaps never met the reads here");
        QVERIFY2(race.opens == 0, qPrintable(QStringLiteral("the pipe was opened %1 times in %2 reads").arg(race.opens).arg(race.calls)));
        // Without /proc, a pipe at the look is still named; nothing else is read.
        if (!withProc) {
            QCOMPARE(race.files, 0);
            QVERIFY(race.refused > 0);
        }
    }

    // A file read whole is read only up to a cap, judged before anything is read: one over it
    // (sparse here, taking no room) is refused at once, named with its size and the cap, and told
    // to the note the application traces.
    void aFileOverTheCapIsNamedAsTooLargeUnread_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<qint64>("cap"); // 0: a plain Read, under the cap of whole reads
        QTest::addColumn<bool>("opened");
        QTest::newRow("over a small cap") << RegularFile::kSmallCap + 1 << RegularFile::kSmallCap << false;
        QTest::newRow("over the cap of whole reads") << (qint64(512) << 20) << qint64(0) << false;
        QTest::newRow("one the caller opened") << RegularFile::kWholeCap + 1 << qint64(0) << true;
        QTest::newRow("a small one the caller opened") << RegularFile::kSmallCap + 1 << RegularFile::kSmallCap << true;
    }
    void aFileOverTheCapIsNamedAsTooLargeUnread()
    {
        QFETCH(qint64, size);
        QFETCH(qint64, cap);
        QFETCH(bool, opened);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("config.xml"));
        QVERIFY(write(path, "<configuration/>"));
        QVERIFY(QFile::resize(path, size));
        QStringList told;
        RegularFile::SetTooLargeNote([&told](const QString& problem) { told.append(problem); });
        const auto unset = qScopeGuard([] { RegularFile::SetTooLargeNote(nullptr); });

        RegularFile::Content read;
        if (opened) {
            const int fd = RegularFile::Open(path);
            QVERIFY(fd >= 0);
            read = cap == 0 ? RegularFile::ReadOpened(fd, path) : RegularFile::WholeOpened(fd, path, cap);
            ::close(fd);
        } else {
            read = cap == 0 ? RegularFile::Read(path) : RegularFile::Whole(path, cap);
        }
        const qint64 most = cap == 0 ? RegularFile::kWholeCap : cap;
        QCOMPARE(read.found, RegularFile::Found::TooLarge);
        QVERIFY(!read.Ok());
        QCOMPARE(read.size, size);
        QCOMPARE(read.error, EFBIG);
        QVERIFY(read.bytes.isEmpty());
        QCOMPARE(read.bytes.capacity(), qsizetype(0));
        const QString reason = QStringLiteral("it is too large (%1 bytes; at most %2 bytes are read)")
                                   .arg(QLocale().toString(size), QLocale().toString(most));
        QCOMPARE(read.reason, reason);
        QCOMPARE(read.problem, path + QStringLiteral(" is too large (%1 bytes; at most %2 bytes are read)")
                                          .arg(QLocale().toString(size), QLocale().toString(most)));
        QCOMPARE(told, QStringList{read.problem});

        // No larger than the cap (at it, for the small cap), it is read whole, and nothing is told.
        QVERIFY(QFile::resize(path, qMin(most, RegularFile::kSmallCap)));
        read = cap == 0 ? RegularFile::Read(path) : RegularFile::Whole(path, cap);
        QVERIFY2(read.Ok(), qPrintable(read.problem));
        QCOMPARE(qint64(read.bytes.size()), qMin(most, RegularFile::kSmallCap));
        QCOMPARE(told.size(), 1);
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
