#pragma once

#include <QString>

// A small file system of its own (tmpfs) mounted at a folder, 0700, that Fill() makes full: a
// write there fails for want of space while names can still be made; or that FillNames() makes
// full of names, so none more can be made. Unmounted when it goes. ok() is false, with why(), when
// it cannot be mounted here (no superuser, a container that forbids it).
class FullTmpfs {
public:
    // inodes: how many names it can hold (the folder itself among them); 0 for as many as a
    // tmpfs gives, far more than a test can fill.
    FullTmpfs(const QString& folder, int kibibytes, int inodes = 0);
    ~FullTmpfs();
    FullTmpfs(const FullTmpfs&) = delete;
    FullTmpfs& operator=(const FullTmpfs&) = delete;

    bool ok() const { return mMounted; }
    QString why() const { return mWhy; }
    // Fills it up to the last byte; false when it cannot be.
    bool Fill();
    // Makes empty files until no name can be made; false when it cannot be filled so.
    bool FillNames();
    // Room again: what Fill and FillNames wrote is removed.
    bool Free();

private:
    QString mFolder;
    QString mFiller;
    int mNames = 0;
    bool mMounted = false;
    QString mWhy;
};
