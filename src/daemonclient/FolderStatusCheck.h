#pragma once

#include "daemonclient/Singleton.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavrin {

class DaemonHttpReply;

class FolderStatusReceiver;

// Fetches the daemon's database status of a list of folders, one request at a time, from the
// end of the list to its start, and hands each answer to the receiver under its own folder ID.
// Paced, so that however many folders there are the daemon gets a bounded number of these
// requests a second, and no folder is asked twice within a forced-status period. An ask whose
// status did not reach the receiver (the daemon gave no answer or no figures) does not count.
class FolderStatusCheck : public QObject, public Singleton<FolderStatusCheck> {
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 60000;
    // The least time from one request to the next: at most 20 a second.
    static constexpr int kRequestGapMs = 50;
    // A folder asked this recently is not asked again (the period of the forced status update).
    static constexpr int kFolderIntervalMs = 7777;

    FolderStatusCheck();

    // Makes the IDs the queue (replacing what was still queued) and the receiver the one that
    // gets the answers; asks for the next folder unless a request is still outstanding, in which
    // case the chain goes on with this queue once its answer is in.
    void Check(const QStringList& folderIDs, FolderStatusReceiver* receiver);
    void Check(const QString& folderID, FolderStatusReceiver* receiver);
    // The same for statuses the receiver no longer shows (its rows were rebuilt after daemon events
    // were lost, or the daemon answers again after a silence): every folder is asked again,
    // however recently, at the same pace.
    void CheckAfresh(const QStringList& folderIDs, FolderStatusReceiver* receiver);
    // These folders' statuses changed in a way the receiver cannot know (their configuration
    // did): they are asked next, however recently they were asked, and the queue goes on after
    // them. A queue for another receiver is dropped.
    void CheckSoon(const QStringList& folderIDs, FolderStatusReceiver* receiver);
    void CheckNext();

    QStringList FoldersToCheck;
    // The folder of the request sent last.
    QString idToCheck;

    bool requestOutstanding() const { return !mReply.isNull(); }
    // The next request waits for its turn.
    bool paced() const { return mPace.isActive(); }
    void setTransferTimeoutMs(int ms) { mTransferTimeoutMs = ms; }

private:
    void ContentReceived(DaemonHttpReply* reply, const QString& folderID);

    FolderStatusReceiver* mReceiver = nullptr;
    std::weak_ptr<void> mReceiverAlive;
    QPointer<DaemonHttpReply> mReply;
    int mTransferTimeoutMs = kTransferTimeoutMs;
    QTimer mPace;
    QElapsedTimer mClock;
    qint64 mLastSentAt = -1;
    // When each folder was last asked, on mClock; an ask that brought no status is taken out.
    QHash<QString, qint64> mAskedAt;
};

} // namespace tavrin
