#include "StateMend.h"

#include "KeeperNote.h"
#include "KeeperRecord.h"
#include "StateWatch.h"

#include "platform/InstanceLock.h"
#include "platform/PrivateFiles.h"

#include <QFileInfo>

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
    const bool parentThere = QFileInfo(QFileInfo(mFolder).absolutePath()).isDir();
    if (!QFileInfo::exists(mFolder) && parentThere)
        platform::PrivateFiles::MakeFolder(mFolder);
    mWatch.Watch();
    if (!parentThere)
        return;
    const int held = mLock.Descriptor();
    if (mLock.Renew() != InstanceLock::Outcome::Taken) {
        mPace.Failed();
        return;
    }
    if (mLock.Descriptor() != held)
        KeeperNote::Write(QStringLiteral("the lock %1.lock was taken away under this keeper; put back").arg(mPidFile));
    mRecord.SetLockDescriptor(mLock.Descriptor());
    if (mRecord.Mend())
        mPace.Succeeded();
    else
        mPace.Failed();
}

} // namespace tavrin::keeper
