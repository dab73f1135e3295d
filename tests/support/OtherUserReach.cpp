/*
 * Finds the answer by trial: a forked child takes on the other user's ids, tries the folder with
 * access(), and sends the errno back through a pipe, 0 meaning that it can enter. The parent turns
 * that number into the words of the skip.
 */
#include "support/OtherUserReach.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

QString OtherUserReach::Refusal(const QString& folder, uid_t user)
{
    if (::geteuid() != 0)
        return QStringLiteral("runs a process as another user, which only root may");
    int answer[2];
    if (::pipe(answer) != 0)
        return QStringLiteral("no pipe to ask whether user id %1 can reach %2").arg(user).arg(folder);
    // Encoded before the fork, so that the child need not build the path itself.
    const QByteArray path = QFile::encodeName(folder);
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(answer[0]);
        ::close(answer[1]);
        return QStringLiteral("no child process to ask whether user id %1 can reach %2").arg(user).arg(folder);
    }
    if (child == 0) {
        ::close(answer[0]);
        int error = 0;
        // Groups and group ids change first, while the child is still root; after setresuid it
        // could no longer change them. access() goes by the real ids, so setting the effective
        // ones alone would not do.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
            error = errno ? errno : EPERM;
        else if (::access(path.constData(), X_OK) != 0)
            error = errno;
        [[maybe_unused]] const auto written = ::write(answer[1], &error, sizeof error);
        ::_exit(0);
    }
    ::close(answer[1]);
    int error = -1;
    // The parent's write end is closed by now, so a child that ends without writing gives end of
    // file here instead of an endless wait, and told is false.
    const bool told = ::read(answer[0], &error, sizeof error) == ssize_t(sizeof error);
    ::close(answer[0]);
    ::waitpid(child, nullptr, 0);
    if (told && error == 0)
        return {};
    return QStringLiteral("another user (user id %1) cannot enter %2 (%3): the temporary folder %4 keeps other users out")
        .arg(user)
        .arg(folder, told ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("not told"), QDir::tempPath());
}
