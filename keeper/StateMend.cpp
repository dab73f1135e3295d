#include "StateMend.h"

#include "KeeperRecord.h"

#include "platform/AgentStateFolder.h"
#include "platform/InstanceLock.h"
#include "platform/RetryPace.h"
#include "platform/StateWatch.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin::keeper {

using platform::InstanceLock;
using platform::RetryPace;
using platform::StateWatch;

StateMend::StateMend(const QString& pidFile, InstanceLock& lock, KeeperRecord& record, StateWatch& watch, QObject* parent)
    : QObject(parent)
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
    for (RepeatedNote* note : {&mRefusalNote, &mBlockedNote, &mLinkNote, &mLockNote, &mWatchNote})
        note->Flush();
    mRecord.FlushNote();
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
        mLinkNote.Write(folder.replaced);
    const QString refusal = folder.refusal.isEmpty() ? folder.error : folder.refusal;
    mRefusalNote.Set(refusal);
    if (folder.fd < 0) {
        mPace.Failed();
        return;
    }
    // A folder that cannot be entered (made 0000) or a lock's name that is another's now keeps
    // both the lock and the record from being kept: noted once while it lasts, and its end once.
    const int held = mLock.Descriptor();
    QString blocked;
    InstanceLock::Outcome renewed = InstanceLock::Outcome::Failed;
    if (::faccessat(folder.fd, ".", X_OK, AT_EACCESS) != 0)
        blocked = QStringLiteral("the folder %1 cannot be entered (%2)").arg(mFolder, QString::fromLocal8Bit(std::strerror(errno)));
    else if ((renewed = mLock.Renew()) == InstanceLock::Outcome::Held)
        blocked = QStringLiteral("its lock's name is held by %1").arg(mLock.Holder());
    else if (renewed == InstanceLock::Outcome::Failed)
        blocked = mLock.Error();
    mBlockedNote.Set(blocked.isEmpty()
                         ? QString()
                         : QStringLiteral("cannot keep the lock %1.lock and the record: %2; trying again until it can").arg(mPidFile, blocked));
    if (!blocked.isEmpty()) {
        mPace.Failed();
        return;
    }
    if (mLock.Descriptor() != held)
        mLockNote.Write(QStringLiteral("the lock %1.lock was taken away under this keeper; put back").arg(mPidFile));
    mRecord.SetLockDescriptor(mLock.Descriptor());
    if (mRecord.Mend(folder.fd))
        mPace.Succeeded();
    else
        mPace.Failed();
}

} // namespace tavrin::keeper
