/*
 * Runs work in a child process and gathers what it writes from a non-blocking descriptor, polling
 * until the bound passes. Reading the answer and reaping the child are separate steps: mAnswer
 * belongs to the last child alone and is -1 once read to its end, while mChildren keeps each child
 * until waitpid has collected it.
 */
#include "AsideProcess.h"

#include "platform/AsideChild.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavrin::keeper {

AsideProcess::AsideProcess(int boundMs)
    : mBoundMs(boundMs)
{
}

AsideProcess::~AsideProcess()
{
    // One still waiting is left to end by itself: it ends with the keeper at the latest.
    for (Child& child : mChildren) {
        // The notifier goes before the descriptor it watches is closed; the QPointer is already
        // null if the application, its parent, deleted it first.
        delete child.notifier;
        if (child.pidfd >= 0)
            ::close(child.pidfd);
    }
    if (mAnswer >= 0)
        ::close(mAnswer);
}

AsideProcess::Outcome AsideProcess::Run(const std::function<void(int answer)>& work, QByteArray* answer, QString* why)
{
    Reap();
    // This also drains and closes an answer completed since the last run, so a late process that
    // has finished by now does not block this one.
    if (Waiting())
        return Outcome::Late;
    const platform::AsideChild::Started started = platform::AsideChild::Start(work);
    if (started.pid < 0) {
        if (why)
            *why = QString::fromLocal8Bit(std::strerror(started.error));
        return Outcome::Failed;
    }
    // Its end is watched where the keeper's loop can see it; elsewhere it is reaped at the next run.
    Child child{started.pid, platform::AsideChild::EndOf(started.pid), {}};
    if (child.pidfd >= 0 && QCoreApplication::instance()) {
        child.notifier = new QSocketNotifier(child.pidfd, QSocketNotifier::Read, QCoreApplication::instance());
        // The number is captured, not the Child: growing or erasing from the vector moves its
        // elements.
        const int pidfd = child.pidfd;
        QObject::connect(child.notifier, &QSocketNotifier::activated, child.notifier, [this, pidfd] { Reap(pidfd); });
    }
    mChildren.push_back(child);
    ::fcntl(started.answer, F_SETFL, O_NONBLOCK);
    mAnswer = started.answer;
    QByteArray said;
    // The answer is read before the deadline is checked, so one already complete counts even when
    // the time is up.
    for (const QDeadlineTimer until(mBoundMs); !ReadAnswer(&said);) {
        if (until.hasExpired())
            return Outcome::Late;
        pollfd ready{mAnswer, POLLIN, 0};
        ::poll(&ready, 1, int(until.remainingTime()));
    }
    if (answer)
        *answer = said;
    return Outcome::Answered;
}

bool AsideProcess::Waiting()
{
    return mAnswer >= 0 && !ReadAnswer(nullptr);
}

bool AsideProcess::ReadAnswer(QByteArray* answer)
{
    if (mAnswer < 0)
        return true;
    char chunk[4096];
    for (;;) {
        // With 5000 bytes there and the writer gone, the reads give 4096, 904 and then 0, which
        // ends the answer. Without a buffer the bytes are dropped.
        const ssize_t count = ::read(mAnswer, chunk, sizeof chunk);
        if (count > 0) {
            if (answer)
                answer->append(chunk, count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == EAGAIN)
            return false;
        ::close(mAnswer);
        mAnswer = -1;
        return true;
    }
}

void AsideProcess::Reap(int pidfd)
{
    for (auto child = mChildren.begin(); child != mChildren.end();) {
        // 0 stands for a child still running or not the one asked for; both stay in the list.
        const pid_t ended = pidfd < 0 || child->pidfd == pidfd ? ::waitpid(child->pid, nullptr, WNOHANG) : 0;
        if (ended == 0 || (ended < 0 && errno == EINTR)) {
            ++child;
            continue;
        }
        if (child->notifier) {
            // Disabled before its descriptor is closed, and deleted later because Reap may be
            // running inside this notifier's own signal.
            child->notifier->setEnabled(false);
            child->notifier->deleteLater();
        }
        if (child->pidfd >= 0)
            ::close(child->pidfd);
        child = mChildren.erase(child);
    }
    // Ended, it has closed its answer.
    if (pidfd >= 0 && mAnswer >= 0 && ReadAnswer(nullptr) && mLateAnswer)
        mLateAnswer();
}

} // namespace tavrin::keeper
