#pragma once

#include <QString>

// While it lives, nothing can be made, renamed or removed in a folder, by root too: its mode
// leaves no write, and when the tests run as root it is also marked immutable (root writes into
// any folder by its mode alone). ok() is false, with why(), when that cannot be done here.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString& path);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

    bool ok() const { return mOk; }
    QString why() const { return mWhy; }
    // Writable again (also done when it goes).
    void Release();

private:
    QString mPath;
    bool mOk = false;
    bool mImmutable = false;
    bool mReleased = false;
    QString mWhy;
};
