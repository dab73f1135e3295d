#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A runtime folder of the test's own for as long as the object lives ($XDG_RUNTIME_DIR, the
// previous value back on destruction), where the keepers' and the instance's folders of the
// profile are: in /tmp, so a socket's path fits in it whatever TMPDIR is, and the test's alone to
// move, churn beside or hand to another user.
class OwnRuntime {
public:
    OwnRuntime();
    ~OwnRuntime();
    OwnRuntime(const OwnRuntime&) = delete;
    OwnRuntime& operator=(const OwnRuntime&) = delete;

    QString path() const { return mDir.path(); }

private:
    QTemporaryDir mDir{QStringLiteral("/tmp/tavrin-runtime-XXXXXX")};
    QByteArray mSaved;
    bool mWasSet = false;
};
