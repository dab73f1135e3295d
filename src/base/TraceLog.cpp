#include "base/TraceLog.h"

#include "base/App.h"
#include "common/IOException.h"
#include "common/NilObjectException.h"
#include "common/TimeOfDayText.h"
#include "platform/FolderFiles.h"
#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

// The room of the line buffer kept between lines; a longer line's room is given back.
constexpr qsizetype kKeptLineBytes = 64 * 1024;
// The most that waits while the trace's folder is refused; later lines are lost.
constexpr qsizetype kMostWaitingBytes = 1024 * 1024;

struct TraceState {
    std::unique_ptr<QFile> file;
    // Its path, and its name's encoding: looked at before each timed flush.
    QString path;
    QByteArray encodedPath;
    // Why the profile is not one a start would take now, while it is not: nothing is written in
    // it, and the lines wait until it is again.
    QString refusal;
    qint64 linesLogged = 0;
    // The time text of the second the last line was written in: lines come in bursts, and each
    // reading of the local time asks the system for its time zone again.
    std::optional<TimeOfDayText> time;
    // The line being written, kept so that its room and its time text are reused.
    QByteArray line;
    // The lines written since the last flush: they go to the file the trace's path reaches then.
    QByteArray waiting;
    qint64 lineSecond = 0;
    qsizetype timeLength = 0;
    QStringList startNotes;
    // Lines wait in waiting and go to disk together when this timer fires, armed by the first
    // line after a flush: one write per second at most instead of one per line.
    QPointer<QTimer> flushTimer;

    ~TraceState()
    {
        // An exit that skips the application's close still leaves the waiting lines on disk.
        if (file && refusal.isEmpty())
            file->write(waiting);
    }
};

TraceState& state()
{
    static TraceState s;
    return s;
}

// The locale's medium time style: its long time format without the time-zone part.
QString mediumTimeFormat()
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b"));
    format.remove(zone);
    return format.trimmed();
}

// Arms the flush for the lines now waiting; false when no event loop can run it (no
// application object, or a call from another thread), and the caller must flush at once.
bool armFlush(TraceState& s)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return false;
    if (!s.flushTimer) {
        // Owned by the application object, so it goes with it and never outlives its thread.
        s.flushTimer = new QTimer(app);
        s.flushTimer->setSingleShot(true);
        // A coarse timer may fire up to 5% late and so share a wake-up with another one.
        s.flushTimer->setTimerType(Qt::CoarseTimer);
        s.flushTimer->setInterval(TraceLog::kFlushDelayMs * 19 / 20);
        // (The file at the trace's path then: one put in its place meanwhile, a restore into
        // the same folder, say, is written from then on.)
        QObject::connect(s.flushTimer, &QTimer::timeout, [] {
            TraceLog::Follow();
            TraceLog::Flush();
        });
    }
    if (!s.flushTimer->isActive())
        s.flushTimer->start();
    return true;
}

void recordFailure(const QString& fixedText, const RuntimeException& e)
{
    // No call stack travels with our exceptions, so the frame list is empty.
    App::Log(fixedText + QLatin1Char('\n') + e.Message() + QLatin1Char('\n'), LogLevels::NOTICE);
}

// The profile is refused as a start refuses it: said once while the same cause lasts.
void waitFor(TraceState& s, const QString& refusal)
{
    if (refusal == std::exchange(s.refusal, refusal) || !App::logging)
        return;
    App::Log(QStringLiteral("The trace is not written until this is mended: ") + refusal, LogLevels::NOTICE);
}

// The folder that holds the trace, opened where a start would take the profile; -1 when it is
// refused (then waited for) or cannot be had.
int traceFolder(TraceState& s, platform::OwnFolders::Making making)
{
    QString refusal;
    const int folder = platform::OwnFolders::OpenInProfile(QFileInfo(s.path).path(), making, &refusal);
    if (!refusal.isEmpty())
        waitFor(s, refusal);
    return folder;
}

// The file opened for the trace from then on.
bool traceTo(TraceState& s, int fd, QIODevice::OpenMode mode)
{
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, mode | QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    s.file = std::move(file);
    s.refusal.clear();
    return true;
}

} // namespace

QString TraceLog::FilePath()
{
    return QDir(QDir(platform::SpecialFolders::Logs()).filePath(QStringLiteral("tavrind")))
        .filePath(QStringLiteral("tavrin_trace_log.log"));
}

void TraceLog::Init()
{
    Close();
    TraceState& s = state();
    int folder = -1;
    try {
        if (platform::SpecialFolders::Logs().isEmpty())
            throw NilObjectException(QStringLiteral("The Logs folder cannot be found"));
        s.path = FilePath();
        s.encodedPath = QFile::encodeName(s.path);
        s.refusal.clear();
        folder = traceFolder(s, platform::OwnFolders::Making::Profile);
        if (folder < 0 && s.refusal.isEmpty()) {
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            s.path.clear();
            throw IOException(QStringLiteral("Cannot create the folder ") + QFileInfo(FilePath()).path() + QStringLiteral(": ") + reason);
        }
    } catch (const NilObjectException& e) {
        recordFailure(QStringLiteral("NilObjectException building path to trace_log file"), e);
        return;
    } catch (const IOException& e) {
        recordFailure(QStringLiteral("IOException building path to trace_log file"), e);
        return;
    }

    try {
        // Made anew and 0600 before anything is written (the trace names devices and folders),
        // beside the name and renamed over it, in the folder judged: a link planted there is
        // replaced, never written through.
        if (folder >= 0) {
            const int fd = platform::FolderFiles::Replace(folder, QFile::encodeName(QFileInfo(s.path).fileName()), O_WRONLY);
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(folder);
            if (fd < 0 || !traceTo(s, fd, QIODevice::NotOpen)) {
                const QString path = std::exchange(s.path, QString());
                throw IOException(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + reason);
            }
        }
        // (Where the profile is refused, they wait with the lines that follow.)
        const QStringList notes = std::exchange(s.startNotes, {});
        const bool tracing = std::exchange(App::tracingOn, true);
        for (const QString& note : notes)
            Write(note);
        App::tracingOn = tracing;
    } catch (const IOException& e) {
        recordFailure(QStringLiteral("IOException creating TextOutputStream for trace_log file"), e);
    }
}

void TraceLog::AddStartNote(const QString& text)
{
    state().startNotes << text;
}

void TraceLog::Write(const QString& text)
{
    TraceState& s = state();
    ++s.linesLogged;
    if (s.linesLogged > kMaxCalls)
        App::tracingOn = false;
    if (!App::tracingOn || (!s.file && s.refusal.isEmpty()))
        return;
    // Lines wait while the profile is refused, up to a bound; the timed flush still looks again.
    if (!s.refusal.isEmpty() && s.waiting.size() > kMostWaitingBytes) {
        if (!armFlush(s))
            Flush();
        return;
    }
    if (!s.time)
        s.time.emplace(QLocale::system(), mediumTimeFormat());
    // The line starts with the time text and a TAB, kept in the buffer for the lines of the
    // same second.
    QByteArray& line = s.line;
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != s.lineSecond || s.timeLength == 0) {
        const QByteArray& time = s.time->At(second);
        line.resize(0);
        line.append(time.constData(), time.size()).append('\t');
        s.lineSecond = second;
        s.timeLength = line.size();
    }
    const qsizetype at = s.timeLength;
    const qsizetype length = text.size();
    // Most lines are ASCII and copied as they are; another is converted whole.
    line.resize(at + length + 1);
    char* out = line.data() + at;
    const QChar* in = text.constData();
    qsizetype copied = 0;
    while (copied < length && in[copied].unicode() < 0x80) {
        out[copied] = char(in[copied].unicode());
        ++copied;
    }
    if (copied == length) {
        out[length] = '\n';
    } else {
        line.resize(at);
        line.append(text.toUtf8()).append('\n');
    }
    s.waiting += line;
    if (!armFlush(s))
        Flush();
    if (line.capacity() > kKeptLineBytes) {
        line = QByteArray();
        s.timeLength = 0;
    }
}

void TraceLog::Follow()
{
    TraceState& s = state();
    if (s.path.isEmpty())
        return;
    // The file written is still what the path reaches: nothing is judged again.
    struct stat written {};
    struct stat named {};
    if (s.file && s.refusal.isEmpty() && ::fstat(s.file->handle(), &written) == 0 && ::stat(s.encodedPath.constData(), &named) == 0
        && written.st_dev == named.st_dev && written.st_ino == named.st_ino)
        return;
    // Its folders are made again in a Library that is there (restored from a copy without them),
    // judged as a start judges the profile; where the Library or the home went away, nothing is
    // made, and the file written is kept.
    const int folder = traceFolder(s, platform::OwnFolders::Making::BelowLibrary);
    if (folder < 0)
        return;
    const int fd = platform::PrivateFiles::OpenAppending(folder, QFile::encodeName(QFileInfo(s.path).fileName()));
    ::close(folder);
    if (fd >= 0)
        traceTo(s, fd, QIODevice::Append);
}

void TraceLog::Flush()
{
    TraceState& s = state();
    if (s.flushTimer)
        s.flushTimer->stop();
    // Lines wait while the profile is refused; those that cannot be written are lost silently.
    if (!s.refusal.isEmpty())
        return;
    if (s.file && !s.waiting.isEmpty())
        s.file->write(s.waiting);
    s.waiting.resize(0);
    if (s.waiting.capacity() > kKeptLineBytes)
        s.waiting = QByteArray();
}

void TraceLog::Close()
{
    TraceState& s = state();
    if (s.flushTimer)
        s.flushTimer->stop();
    if (s.file) {
        Flush();
        s.file->close();
        s.file.reset();
    }
    // Nothing is written after the close, nor opened again.
    s.path.clear();
    s.encodedPath.clear();
    s.refusal.clear();
    s.waiting.resize(0);
}

bool TraceLog::IsOpen()
{
    return bool(state().file);
}

qint64 TraceLog::CallCount()
{
    return state().linesLogged;
}

void TraceLog::ResetForTests()
{
    Close();
    state().linesLogged = 0;
    state().time.reset();
    state().line = QByteArray();
    state().waiting = QByteArray();
    state().timeLength = 0;
    state().startNotes.clear();
    App::tracingOn = false;
}

QByteArray TraceLog::WaitingForTests()
{
    const TraceState& s = state();
    return s.refusal.isEmpty() ? QByteArray() : s.waiting;
}

} // namespace tavrin
