#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

#include <sys/types.h>

class QSocketNotifier;

namespace tavrin::keeper {

// Work that may wait on a file system that does not answer (a FUSE server that hangs, a network
// home whose server is gone), done by a process of its own (AsideChild) and waited for a short
// while only: the keeper's own thread never waits on such a mount, so no signal of the keeper's
// nor its end is held up. One at a time; it is reaped as soon as it ends, however late.
class AsideProcess {
public:
    enum class Outcome {
        Answered, // it did the work and closed its answer in time
        Late,     // it has not (or one started before has not yet: none was started)
        Failed,   // none could be started
    };

    explicit AsideProcess(int boundMs);
    ~AsideProcess();
    AsideProcess(const AsideProcess&) = delete;
    AsideProcess& operator=(const AsideProcess&) = delete;

    // Runs work in a process of its own and waits up to the bound for its answer: all that work
    // writes on the descriptor it is given (in the process, between fork and its end). Answered:
    // answer holds it. Late: the process is kept, what it answers in the end is dropped, and while
    // it has not answered no other is started. Failed: why says why.
    Outcome Run(const std::function<void(int answer)>& work, QByteArray* answer = nullptr, QString* why = nullptr);
    // Whether the last process started has not answered yet.
    bool Waiting();
    // Called on the keeper's thread once a late process has answered at last (and ended).
    void OnLateAnswer(const std::function<void()>& answered) { mLateAnswer = answered; }

private:
    struct Child {
        pid_t pid = 0;
        int pidfd = -1; // readable once it has ended; -1 where the kernel gives none
        QPointer<QSocketNotifier> notifier;
    };
    // Reaps the processes that have ended; with pidfd, only that one's.
    void Reap(int pidfd = -1);
    // What the last process answers, read as far as it is there: true once it is whole.
    bool ReadAnswer(QByteArray* answer);

    int mBoundMs;
    int mAnswer = -1; // the last process's answer while it has not closed it
    std::vector<Child> mChildren;
    std::function<void()> mLateAnswer;
};

} // namespace tavrin::keeper
