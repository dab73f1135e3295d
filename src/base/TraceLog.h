#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tavrin {

// The developers' running diary of one launch: tavrin_trace_log.log in the "tavrind" folder of
// the user's Logs folder, made anew at each start. Each line is the local time of day, a TAB and
// the caller's text. Lines are buffered and reach the disk within kFlushDelayMs of being written,
// at close, at exit and when Flush is called (before a crash report). Only the first 5000 calls
// of a run can write; every call counts, whether it writes or not.
// App::initTraceLog and App::tracelog are the entry points the rest of the program uses.
class TraceLog {
public:
    static constexpr qint64 kMaxCalls = 5000;
    // The longest a written line waits in the buffer while the event loop runs.
    static constexpr int kFlushDelayMs = 1000;

    // The trace file's path for the current user.
    static QString FilePath();
    // Makes the folders and the empty file, where a start would take the profile. Failures are
    // recorded as one NOTICE entry of the application log and leave tracing without a file for
    // the run; a profile refused as a start refuses it is noted so once, and the trace waits.
    static void Init();
    // A line about this run's start from before the file exists (how the profile was claimed);
    // Init writes these first. Each counts as a call.
    static void AddStartNote(const QString& text);
    // Appends one line while tracing is on and the file is open; I/O failures are swallowed.
    static void Write(const QString& text);
    // Puts the waiting lines on disk now; a failure is ignored.
    static void Flush();
    // The file at FilePath() from now on, when the one written is no longer there (the profile
    // restored from a copy, removed and made again, or its files restored in place): appended to,
    // or made, with its folders when the Library that holds them is there, opened from the folder
    // judged as a start judges the profile. The one written is kept while none can be had. Where
    // the profile is one a start would refuse (a folder on its path another user's, or one others
    // can change), nothing is written: that is noted once in the application log, and the lines
    // wait (up to a bound) until the path reaches a folder a start would take again. Done before
    // each timed flush, so the lines waiting go to the file at the path then.
    static void Follow();
    // Flushes and closes the file; a failure is ignored. Nothing is traced after it.
    static void Close();

    static bool IsOpen();
    static qint64 CallCount();
    // Tests only: closes the file, sets the counter to 0 and switches tracing off.
    static void ResetForTests();
    // Tests only: the lines that wait, unwritten, while the profile is one a start would refuse.
    static QByteArray WaitingForTests();
};

} // namespace tavrin
