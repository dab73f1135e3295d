#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

namespace tavrin::keeper {

// The keeper's notes: one line each on its standard error, which is the program's error log
// when one is given.
class KeeperNote {
public:
    static void Write(const QString& text);
};

// A note of what may happen again and again while its cause lasts (a program that keeps
// removing the keeper's folder): the first is written; those that follow within kQuietMs of the
// one before are counted, not written, and once none came for kQuietMs one line tells how many
// there were. The log stays readable however long the cause lasts.
class RepeatedNote {
public:
    RepeatedNote();
    void Write(const QString& text);

    static constexpr int kQuietMs = 10000;

private:
    QString mFirst;
    qint64 mRepeats = 0;
    QElapsedTimer mSince;
    QTimer mQuiet;
};

} // namespace tavrin::keeper
