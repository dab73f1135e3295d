/*
 * Thins out recurring log notes with a single-shot timer that marks an episode. Set writes a cause
 * that comes while the timer is idle, only counts one that comes while it runs, and restarts it
 * either way. The timeout, which needs a running Qt event loop, or Flush has Tell write the count.
 */
#include "RepeatedNote.h"

#include "KeeperNote.h"

#include <utility>

namespace tavrin::keeper {

RepeatedNote::RepeatedNote(const QString& over)
    : mOver(over)
{
    mQuiet.setSingleShot(true);
    mQuiet.setInterval(kQuietMs);
    QObject::connect(&mQuiet, &QTimer::timeout, &mQuiet, [this] {
        Tell(mLine.isEmpty() ? QStringLiteral("none in the last %1 s").arg(kQuietMs / 1000) : QStringLiteral("it lasts"));
    });
}

RepeatedNote::~RepeatedNote()
{
    Flush();
}

void RepeatedNote::Write(const QString& text)
{
    Set(text);
    // Without this clearing, Set would drop the next Write of the same text as unchanged.
    Set(QString());
}

void RepeatedNote::Set(const QString& line)
{
    if (line == mLine)
        return;
    const bool came = !line.isEmpty();
    mLine = line;
    if (!came) {
        // Its end is written while the log says it is there; within an episode, only the count
        // tells of it.
        if (std::exchange(mSaid, false) && !mOver.isEmpty())
            KeeperNote::Write(mOver);
        // The timer runs on, so a return before it fires still belongs to this episode.
        return;
    }
    if (mQuiet.isActive()) {
        ++mRepeats;
        mLastMs = mSince.elapsed();
    } else {
        KeeperNote::Write(line);
        mSaid = true;
        mFirst = line;
        mRepeats = 0;
        mLastMs = 0;
        mSince.start();
    }
    mQuiet.start();
}

void RepeatedNote::Flush()
{
    if (!mQuiet.isActive())
        return;
    mQuiet.stop();
    Tell(mLine.isEmpty() ? QStringLiteral("then this keeper ended") : QStringLiteral("it lasted until this keeper ended"));
}

void RepeatedNote::Tell(const QString& now)
{
    // Comings at 0, 3 and 7.2 s give 2 repeats over 8 s, the time being rounded up.
    if (mRepeats > 0) {
        // The line starts with what holds now, as the episode's other lines do: a cause that
        // lasts, or its end.
        const qint64 seconds = (mLastMs + 999) / 1000;
        if (!mLine.isEmpty() || mOver.isEmpty())
            KeeperNote::Write(QStringLiteral("%1 (so again %2 more times over %3 s; %4)")
                                  .arg(mLine.isEmpty() ? mFirst : mLine)
                                  .arg(mRepeats)
                                  .arg(seconds)
                                  .arg(now));
        else
            KeeperNote::Write(QStringLiteral("%1 (it came again %2 more times over %3 s, %4: %5)")
                                  .arg(mOver)
                                  .arg(mRepeats)
                                  .arg(seconds)
                                  .arg(now, mFirst));
        // A cause told here as lasting gets its end written by Set later; one told as over does
        // not.
        mSaid = !mLine.isEmpty();
    }
    mRepeats = 0;
}

} // namespace tavrin::keeper
