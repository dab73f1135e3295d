#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder of the test's own in place of /tmp for the row of private folders where the keepers'
// and the instance's folders of the profile are, for as long as the object lives (the previous
// value back on destruction): short, so a socket's path fits in it whatever TMPDIR is, and the
// test's alone to remove, churn beside or hand to another user.
class OwnRuntime {
public:
    OwnRuntime();
    ~OwnRuntime();
    OwnRuntime(const OwnRuntime&) = delete;
    OwnRuntime& operator=(const OwnRuntime&) = delete;

    // The folder that holds the row.
    QString path() const { return mDir.path(); }

    // The profile's folder in the row's base, as a start would make it (the base is made when it is
    // missing); "" when the row has no base to be had.
    static QString FolderOf(const QString& profile);
    // The same, with the folder made.
    static QString TakeFolderOf(const QString& profile);

private:
    QTemporaryDir mDir{QStringLiteral("/tmp/tavrin-runtime-XXXXXX")};
    QByteArray mSaved;
    bool mWasSet = false;
};
