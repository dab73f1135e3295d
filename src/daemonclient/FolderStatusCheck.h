#pragma once

#include "daemonclient/Singleton.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

namespace tavrin {

class DaemonHttpReply;

class FolderStatusReceiver;

// Fetches the daemon's database status of a list of folders, one request at a time, from the
// end of the list to its start, and hands each answer to the receiver under its own folder ID.
class FolderStatusCheck : public QObject, public Singleton<FolderStatusCheck> {
    Q_OBJECT
public:
    static constexpr int kTransferTimeoutMs = 60000;

    FolderStatusCheck() = default;

    // Makes the IDs the queue (replacing what was still queued) and the receiver the one that
    // gets the answers; asks for the next folder unless a request is still outstanding, in which
    // case the chain goes on with this queue once its answer is in.
    void Check(const QStringList& folderIds, FolderStatusReceiver* receiver);
    void Check(const QString& folderId, FolderStatusReceiver* receiver);
    void CheckNext();

    QStringList FoldersToCheck;
    // The folder of the request sent last.
    QString idToCheck;

    bool requestOutstanding() const { return !mReply.isNull(); }
    void setTransferTimeoutMs(int ms) { mTransferTimeoutMs = ms; }

private:
    void ContentReceived(DaemonHttpReply* reply, const QString& folderId);

    FolderStatusReceiver* mReceiver = nullptr;
    std::weak_ptr<void> mReceiverAlive;
    QPointer<DaemonHttpReply> mReply;
    int mTransferTimeoutMs = kTransferTimeoutMs;
};

} // namespace tavrin
