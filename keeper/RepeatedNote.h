#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace tavrin::keeper {

// A note of what may come again and again: a mend that something keeps undoing (a program that
// keeps removing the keeper's folder, Write), or a cause that comes and goes (a folder made
// unreadable and readable again in a loop, the user's inotify instances taken and freed, Set).
// One episode is noted once: its first coming is written, and so is its first end (the line
// given for it, if any); what comes again within kQuietMs of the coming before is counted, not
// written, and once none came for kQuietMs one line tells how many more times it came, and
// whether it lasts now. A cause that lasts is one coming however long it lasts. What is counted
// and not yet told is told at Flush (the keeper ends) or when the note goes. The log stays
// readable however long the cause lasts.
class RepeatedNote {
public:
    // over: the line for a cause's end ("": none is written).
    explicit RepeatedNote(const QString& over = QString());
    ~RepeatedNote();
    RepeatedNote(const RepeatedNote&) = delete;
    RepeatedNote& operator=(const RepeatedNote&) = delete;

    // It happened once more (and is over).
    void Write(const QString& text);
    // The cause now, as its note's line; "" when there is none.
    void Set(const QString& line);
    // What was counted and not yet told, told now.
    void Flush();

    static constexpr int kQuietMs = 10000;

private:
    void Tell(const QString& now);

    QString mOver;
    QString mLine;     // the cause now
    QString mFirst;    // the episode's first line
    bool mSaid = false; // the log says the cause is there
    qint64 mRepeats = 0;
    qint64 mLastMs = 0; // the last coming, from the first
    QElapsedTimer mSince;
    QTimer mQuiet;
};

} // namespace tavrin::keeper
