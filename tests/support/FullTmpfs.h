#pragma once

#include <QString>

// A small file system of its own (tmpfs) mounted at a folder, 0700, that Fill() makes full: a
// write there fails for want of space while names can still be made. Unmounted when it goes.
// ok() is false, with why(), when it cannot be mounted here (no superuser, a container that
// forbids it).
class FullTmpfs {
public:
    FullTmpfs(const QString& folder, int kibibytes);
    ~FullTmpfs();
    FullTmpfs(const FullTmpfs&) = delete;
    FullTmpfs& operator=(const FullTmpfs&) = delete;

    bool ok() const { return mMounted; }
    QString why() const { return mWhy; }
    // Fills it up to the last byte; false when it cannot be.
    bool Fill();
    // Room again: what Fill wrote is removed.
    bool Free();

private:
    QString mFolder;
    QString mFiller;
    bool mMounted = false;
    QString mWhy;
};
