#include "StateMend.h"

#include "KeeperNote.h"
#include "KeeperRecord.h"
#include "StateWatch.h"

#include "platform/AgentStateFolder.h"
#include "platform/InstanceLock.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <unistd.h>

namespace tavrin::keeper {

using platform::InstanceLock;

StateMend::StateMend(const QString& pidFile, InstanceLock& lock, KeeperRecord& record, StateWatch& watch, QObject* parent)
    : QObject(parent)
    , mPidFile(pidFile)
    , mFolder(QFileInfo(pidFile).absolutePath())
    , mLock(lock)
    , mRecord(record)
    , mWatch(watch)
    , mPace(kFirstRetryMs, kMostRetryMs)
{
    connect(&mPace, &RetryPace::due, this, &StateMend::Try);
}

void StateMend::Look()
{
    if (mStopped || mPace.Waiting())
        return;
    Try();
}

void StateMend::Stop()
{
    mStopped = true;
    mPace.Stop();
}

void StateMend::Try()
{
    if (mStopped)
        return;
    // A folder whose own folder is gone too (the profile removed) is not made again.
    if (!QFileInfo(QFileInfo(mFolder).absolutePath()).isDir()) {
        mWatch.Watch();
        return;
    }
    const platform::AgentStateFolder::Opened folder = platform::AgentStateFolder::Open(mFolder);
    const auto close = qScopeGuard([&] {
        if (folder.fd >= 0)
            ::close(folder.fd);
    });
    mWatch.Watch();
    if (!folder.replaced.isEmpty())
        KeeperNote::Write(folder.replaced);
    const QString refusal = folder.refusal.isEmpty() ? folder.error : folder.refusal;
    if (refusal != mRefusal && !refusal.isEmpty())
        KeeperNote::Write(refusal);
    mRefusal = refusal;
    if (folder.fd < 0) {
        mPace.Failed();
        return;
    }
    const int held = mLock.Descriptor();
    if (mLock.Renew() != InstanceLock::Outcome::Taken) {
        mPace.Failed();
        return;
    }
    if (mLock.Descriptor() != held)
        KeeperNote::Write(QStringLiteral("the lock %1.lock was taken away under this keeper; put back").arg(mPidFile));
    mRecord.SetLockDescriptor(mLock.Descriptor());
    if (mRecord.Mend(folder.fd))
        mPace.Succeeded();
    else
        mPace.Failed();
}

} // namespace tavrin::keeper
