#include "base/TraceLog.h"

#include "base/App.h"
#include "common/IOException.h"
#include "common/NilObjectException.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <memory>
#include <utility>

#include <unistd.h>

namespace tavrin {

namespace {

struct TraceState {
    std::unique_ptr<QFile> file;
    qint64 linesLogged = 0;
    QString separator;
    QString timeFormat;
    // The time text of the second the last line was written in: lines come in bursts, and each
    // reading of the local time asks the system for its time zone again.
    qint64 timeSecond = -1;
    QString timeText;
    QStringList startNotes;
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

void recordFailure(const QString& fixedText, const RuntimeException& e)
{
    // No call stack travels with our exceptions, so the frame list is empty.
    App::Log(fixedText + QLatin1Char('\n') + e.Message() + QLatin1Char('\n'), LogLevels::NOTICE);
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
    QString path;
    try {
        const QString logs = platform::SpecialFolders::Logs();
        if (logs.isEmpty())
            throw NilObjectException(QStringLiteral("The Logs folder cannot be found"));
        if (!platform::PrivateFiles::MakeFolder(logs))
            throw IOException(QStringLiteral("Cannot create the folder ") + logs);
        const QString tavrind = QDir(logs).filePath(QStringLiteral("tavrind"));
        if (!platform::PrivateFiles::MakeFolder(tavrind))
            throw IOException(QStringLiteral("Cannot create the folder ") + tavrind);
        path = QDir(tavrind).filePath(QStringLiteral("tavrin_trace_log.log"));
    } catch (const NilObjectException& e) {
        recordFailure(QStringLiteral("NilObjectException building path to trace_log file"), e);
        return;
    } catch (const IOException& e) {
        recordFailure(QStringLiteral("IOException building path to trace_log file"), e);
        return;
    }

    try {
        // Made anew and 0600 before anything is written (the trace names devices and folders);
        // a link planted under its name is removed, never written through.
        QString reason;
        const int fd = platform::PrivateFiles::CreateAnew(path, &reason);
        if (fd < 0)
            throw IOException(QStringLiteral("Cannot create ") + path + QStringLiteral(": ") + reason);
        auto file = std::make_unique<QFile>();
        if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            throw IOException(file->errorString());
        }
        state().file = std::move(file);
        const QStringList notes = std::exchange(state().startNotes, {});
        const bool tracing = std::exchange(App::tracingOn, true);
        for (const QString& note : notes)
            Write(note);
        App::tracingOn = tracing;
    } catch (const IOException& e) {
        recordFailure(QStringLiteral("IOException creating TextOutputStream for trace_log file"), e);
    } catch (const NilObjectException& e) {
        recordFailure(QStringLiteral("NilObjectException creating TextOutputStream for trace_log file"), e);
    }
}

void TraceLog::AddStartNote(const QString& text)
{
    state().startNotes << text;
}

void TraceLog::Write(const QString& text)
{
    TraceState& s = state();
    if (s.separator.isEmpty())
        s.separator = QStringLiteral("\t");
    ++s.linesLogged;
    if (s.linesLogged > kMaxCalls)
        App::tracingOn = false;
    if (!App::tracingOn || !s.file)
        return;
    if (s.timeFormat.isEmpty())
        s.timeFormat = mediumTimeFormat();
    const qint64 second = QDateTime::currentSecsSinceEpoch();
    if (second != s.timeSecond || s.timeText.isEmpty()) {
        s.timeSecond = second;
        s.timeText = QLocale::system().toString(QTime::currentTime(), s.timeFormat);
    }
    const QString line = s.timeText + s.separator + text + QLatin1Char('\n');
    // A line that cannot be written is lost silently.
    if (s.file->write(line.toUtf8()) >= 0)
        s.file->flush();
}

void TraceLog::Close()
{
    TraceState& s = state();
    if (s.file) {
        s.file->close();
        s.file.reset();
    }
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
    state().timeFormat.clear();
    state().timeSecond = -1;
    state().timeText.clear();
    state().startNotes.clear();
    App::tracingOn = false;
}

} // namespace tavrin
