#include "StateMend.h"

#include "KeeperRecord.h"

#include "single/KeptFolder.h"
#include "single/InstanceLock.h"
#include "platform/RetryPace.h"
#include "platform/StateWatch.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <unistd.h>

namespace tavrin::keeper {

using platform::InstanceLock;
using platform::RetryPace;
using platform::StateWatch;

StateMend::StateMend(int above, const QString& pidFile, InstanceLock& lock, KeeperRecord& record, StateWatch& watch, QObject* parent)
    : QObject(parent)
    , mAbove(above)
    , mPidFile(pidFile)
    , mFolder(QFileInfo(pidFile).absolutePath())
    , mLock(lock)
    , mRecord(record)
    , mWatch(watch)
    , mPace(kFirstRetryMs, kMostRetryMs)
    , mBlockedNote(QStringLiteral("the lock %1.lock and the record are kept again").arg(pidFile))
    , mWatchNote(QStringLiteral("the folder %1 is watched again").arg(mFolder))
{
    connect(&mPace, &RetryPace::due, this, &StateMend::Try);
    connect(&mWatch, &StateWatch::noted, this, [this](const QString& why) { mWatchNote.Set(why); });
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
    mWatch.Stop();
    for (RepeatedNote* note : {&mRefusalNote, &mAboveNote, &mBlockedNote, &mLockNote, &mWatchNote})
        note->Flush();
    mRecord.FlushNote();
}

void StateMend::Try()
{
    if (mStopped)
        return;
    // The folder and the lock's name; a folder whose own folder is gone too (the runtime folder
    // removed, or moved away) is not made again, its return watched for; one where another stands
    // now is left alone for good (the watch's looks find the same again: one note while it lasts).
    const platform::KeptFolder::Mended mended = platform::KeptFolder::Mend(mAbove, mFolder, mLock);
    const auto close = qScopeGuard([&] {
        if (mended.folder.fd >= 0)
            ::close(mended.folder.fd);
    });
    mWatch.Watch();
    if (mended.parentGone)
        return;
    mAboveNote.Set(mended.aboveChanged);
    if (!mended.aboveChanged.isEmpty())
        return;
    const platform::KeptFolder::Opened& folder = mended.folder;
    const QString refusal = folder.refusal.isEmpty() ? folder.error : folder.refusal;
    mRefusalNote.Set(refusal);
    if (folder.fd < 0) {
        mPace.Failed();
        return;
    }
    // A folder that cannot be entered (made 0000) or a lock's name that is another's now keeps
    // both the lock and the record from being kept: noted once while it lasts, and its end once.
    mBlockedNote.Set(mended.blocked.isEmpty()
                         ? QString()
                         : QStringLiteral("cannot keep the lock %1.lock and the record: %2; trying again until it can").arg(mPidFile, mended.blocked));
    if (!mended.blocked.isEmpty()) {
        mPace.Failed();
        return;
    }
    if (mended.lockBack)
        mLockNote.Write(QStringLiteral("the lock %1.lock was taken away under this keeper; put back").arg(mPidFile));
    mRecord.SetLockDescriptor(mLock.Descriptor());
    if (mRecord.Mend(folder.fd))
        mPace.Succeeded();
    else
        mPace.Failed();
}

} // namespace tavrin::keeper
