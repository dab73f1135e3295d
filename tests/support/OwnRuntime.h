#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A folder of the test's own in place of /tmp for the row of private folders where the keepers'
// and the instance's folders of the profile are, for as long as the object lives (the previous
// value back on destruction): short, so a socket's path fits in it whatever TMPDIR is, and the
// test's alone to remove, churn beside or hand to another user. Every test program has one for
// its whole life (tests/program), so nothing a test starts reaches the user's own row.
class OwnRuntime {
public:
    // A fresh folder, removed with the object.
    OwnRuntime();
    // A folder the test made where it needs one (another file system, a folder of another user's);
    // left as it is.
    explicit OwnRuntime(const QString& root);
    ~OwnRuntime();
    OwnRuntime(const OwnRuntime&) = delete;
    OwnRuntime& operator=(const OwnRuntime&) = delete;

    // The folder that holds the row.
    QString path() const { return mPath; }
    // The variable stays as set when the object goes (a row for the program's whole life): what
    // runs as the program ends then finds no row rather than the user's.
    void LeaveSet() { mLeaveSet = true; }

    // The profile's folder in the row's base, as a start would make it (the base is made when it is
    // missing); "" when the row has no base to be had.
    static QString FolderOf(const QString& profile);
    // The same, with the folder made.
    static QString TakeFolderOf(const QString& profile);

private:
    void Use(const QString& root);

    std::optional<QTemporaryDir> mDir;
    QString mPath;
    QByteArray mSaved;
    bool mWasSet = false;
    bool mLeaveSet = false;
};
