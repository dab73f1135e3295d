#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

// Points HOME and the XDG folders at a fresh temporary folder for the life of the object, so no
// test touches the real home, and gives a stand-in daemon started there a port of the test's own
// (TAVRIND_DEFAULT_PORT). The previous values come back on destruction.
class TestHome {
public:
    TestHome();
    ~TestHome();
    TestHome(const TestHome&) = delete;
    TestHome& operator=(const TestHome&) = delete;

    QString path() const { return mDir.path(); }
    bool isValid() const { return mDir.isValid(); }

private:
    QTemporaryDir mDir;
    QMap<QByteArray, QByteArray> mSaved;
    QMap<QByteArray, bool> mWasSet;
};
