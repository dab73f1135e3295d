#pragma once

#include <QString>

#include <sys/types.h>

// While it lives, every inotify instance a user may have is taken, by a process of his that
// holds them: programs of that user get none meanwhile, and other users' are untouched (the
// system counts them per user). ok() is false, with why(), when that cannot be done here (only
// root may run a process as another user).
class InotifyTaken {
public:
    explicit InotifyTaken(uid_t user);
    ~InotifyTaken();
    InotifyTaken(const InotifyTaken&) = delete;
    InotifyTaken& operator=(const InotifyTaken&) = delete;

    bool ok() const { return mOk; }
    QString why() const { return mWhy; }
    // How many the user's process took.
    int Taken() const { return mTaken; }

private:
    pid_t mChild = -1;
    int mHold = -1;
    int mTaken = 0;
    bool mOk = false;
    QString mWhy;
};
