#pragma once

#include <QByteArray>
#include <QString>

// Counts the names made in a folder that begin with a prefix (a writer's new files, say), from
// the system's notes of the folder's changes, from its start on. Count() reads what came so far.
class NamesMade {
public:
    NamesMade(const QString& folder, const QByteArray& prefix);
    ~NamesMade();
    NamesMade(const NamesMade&) = delete;
    NamesMade& operator=(const NamesMade&) = delete;

    bool ok() const { return mFd >= 0 && mWd >= 0; }
    // The names made so far; when more came than the system keeps, at least that many.
    qint64 Count();
    // More came than the system keeps notes of.
    bool Overflowed() const { return mOverflowed; }

private:
    QByteArray mPrefix;
    int mFd = -1;
    int mWd = -1;
    qint64 mCount = 0;
    bool mOverflowed = false;
};
