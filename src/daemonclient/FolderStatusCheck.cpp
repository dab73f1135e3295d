#include "daemonclient/FolderStatusCheck.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/FolderQuery.h"
#include "daemonclient/FolderStatusReceiver.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <exception>
#include <iterator>

namespace tavrin {

FolderStatusCheck::FolderStatusCheck()
{
    mClock.start();
    mPace.setSingleShot(true);
    connect(&mPace, &QTimer::timeout, this, &FolderStatusCheck::CheckNext);
}

void FolderStatusCheck::Check(const QStringList& folderIDs, FolderStatusReceiver* receiver)
{
    const qint64 now = mClock.elapsed();
    for (auto it = mAskedAt.begin(); it != mAskedAt.end();)
        it = now - it.value() >= kFolderIntervalMs ? mAskedAt.erase(it) : std::next(it);
    FoldersToCheck = folderIDs;
    mReceiver = receiver;
    mReceiverAlive = receiver ? receiver->AliveToken() : std::weak_ptr<void>();
    if (!mReply)
        CheckNext();
}

void FolderStatusCheck::Check(const QString& folderID, FolderStatusReceiver* receiver)
{
    Check(QStringList{folderID}, receiver);
}

void FolderStatusCheck::CheckAfresh(const QStringList& folderIDs, FolderStatusReceiver* receiver)
{
    mAskedAt.clear();
    Check(folderIDs, receiver);
}

void FolderStatusCheck::CheckSoon(const QStringList& folderIDs, FolderStatusReceiver* receiver)
{
    if (folderIDs.isEmpty())
        return;
    if (receiver != mReceiver || mReceiverAlive.expired()) {
        CheckAfresh(folderIDs, receiver);
        return;
    }
    // The queue is worked from its end: these go there, each once, the last listed first as in a
    // new list. An answer awaited now for one of them may tell of the folder before its change:
    // it is asked again all the same.
    QSet<QString> soon(folderIDs.cbegin(), folderIDs.cend());
    FoldersToCheck.removeIf([&soon](const QString& id) { return soon.contains(id); });
    for (const QString& id : folderIDs) {
        if (!soon.remove(id))
            continue;
        mAskedAt.remove(id);
        FoldersToCheck.append(id);
    }
    if (!mReply)
        CheckNext();
}

void FolderStatusCheck::CheckNext()
{
    if (FoldersToCheck.isEmpty() || mReply || mPace.isActive())
        return;
    const qint64 now = mClock.elapsed();
    if (mLastSentAt >= 0 && now - mLastSentAt < kRequestGapMs) {
        mPace.start(int(kRequestGapMs - (now - mLastSentAt)));
        return;
    }
    while (!FoldersToCheck.isEmpty()) {
        const QString id = FoldersToCheck.takeLast();
        const auto asked = mAskedAt.constFind(id);
        if (asked == mAskedAt.cend() || now - asked.value() >= kFolderIntervalMs) {
            idToCheck = id;
            break;
        }
        if (FoldersToCheck.isEmpty())
            return;
    }
    mLastSentAt = now;
    mAskedAt.insert(idToCheck, now);

    DaemonHttpReply* reply =
        DaemonHttp::GetWithKey(FolderQuery::Url(QStringLiteral("/rest/db/status"), idToCheck), mTransferTimeoutMs, this);
    mReply = reply;
    const QString folderID = idToCheck;
    connect(reply, &DaemonHttpReply::finished, this, [this, reply, folderID] { ContentReceived(reply, folderID); });
}

void FolderStatusCheck::ContentReceived(DaemonHttpReply* reply, const QString& folderID)
{
    reply->deleteLater();
    if (mReply == reply)
        mReply = nullptr;
    bool handed = false;
    try {
        // Only a 200 answer that is a JSON object is the folder's status; anything else skips
        // this folder and the chain goes on.
        if (reply->status() == 200) {
            const QJsonDocument document = DaemonNetwork::ParseBody(reply->body());
            if (!document.isObject())
                throw RuntimeException(QStringLiteral("The status of folder ") + folderID
                                       + QStringLiteral(" is not a JSON object"));
            if (mReceiver && !mReceiverAlive.expired()) {
                handed = true;
                mReceiver->HandleForcedStatusUpdate(folderID, document.object().toVariantMap());
            }
        }
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in FolderStatusCheck.ContentReceived"));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in FolderStatusCheck.ContentReceived"));
    }
    // A folder whose status never reached a receiver (no answer from a silent daemon, an error,
    // no figures) was not asked in any way that counts: the next list asks for it again at once.
    if (!handed)
        mAskedAt.remove(folderID);
    CheckNext();
}

} // namespace tavrin
