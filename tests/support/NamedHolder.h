#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A process that keeps a file locked (flock) and whose names are a test's to choose, as a hostile
// starter would choose them: it runs from a copy of a program placed at the executable name given
// (a file name with line ends, direction controls or a command in it, or a path thousands of
// characters long) and is started with the first argument given (exec -a). It runs as the test's
// own user (root, when the test runs as root: the superuser's, seen from another account).
class NamedHolder {
public:
    // executableName: the copy's file name, or a relative path of folders under a private folder.
    NamedHolder(const QString& lockFile, const QByteArray& executableName, const QByteArray& firstArgument);
    ~NamedHolder();
    NamedHolder(const NamedHolder&) = delete;
    NamedHolder& operator=(const NamedHolder&) = delete;

    // Waits until it holds the file; false with why when it does not.
    bool Ready(QString* why);
    qint64 Pid() const { return mPid; }
    // Where the copy it runs is.
    QString Executable() const { return mExecutable; }

    // The names a hostile starter gives, one table for every test that shows a holder's name:
    // line ends that would make paragraphs of his own, a notice with a command to paste, a
    // right-to-left override, thousands of characters; in the first argument and in the
    // executable's own name. seen: a piece of text that would show only if the name was taken
    // from the command line.
    struct Hostile {
        const char* row;
        QByteArray executable;
        QByteArray firstArgument;
        QByteArray seen;
    };
    static QList<Hostile> HostileNames();

private:
    QTemporaryDir mFolder;
    QString mExecutable;
    QProcess mProcess;
    QString mProblem;
    qint64 mPid = 0;
};
