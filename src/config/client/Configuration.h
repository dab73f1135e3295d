#pragma once

#include "base/ObserverInterface.h"
#include "base/SubjectInterface.h"
#include "common/DaemonTime.h"
#include "config/client/ConfigurationMerge.h"
#include "events/EventItem.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>

class QTimer;

namespace tavrin {

class DaemonHttpReply;

class Device;
class Drive;
class Folder;
class Gui;
class Options;
class RuntimeException;
class TextTooLongException;

// The application's in-memory copy of the daemon configuration, and the one way to read and
// change it. Fetches GET /rest/system/config, publishes the whole model to its observers, posts
// the whole model back, and follows every accepted post with the in-sync check.
//
// Fetch and post share one request slot (`state`). A fetched model is taken over only when the
// daemon answered 200 with a complete configuration, and it replaces the old one whole; nothing is
// posted before one such fetch. A post asked for while the slot is busy is remembered and sent as
// soon as the slot frees, so no edit is silently lost.
//
// The daemon's configuration is the truth. Every post is built on the configuration read just
// before it, since another client may have saved since the last event poll: what this process
// changed since its last read is carried onto that read, member for member, and everything else
// stays as the daemon holds it. A change the daemon reports that this process did not post (a
// ConfigSaved event), a new run, or lost events have the configuration read again at once. A post
// that fails before it reached the daemon, or whose read (asked for that edit alone) gets no good
// answer, puts the daemon's configuration back on show, reads it again with a growing delay until
// it answers, and tells the user. Each edit has its own fate: it goes onto a read sent for it at
// once, whatever retries an outage has scheduled, and a read already out when it was made,
// answered or failed, decides nothing of it; a daemon that the edit woke (or that restarts)
// is given the start-up's wait to answer, the rows showing what it held meanwhile; an edit that
// cannot reach it within that is not made, and the user is told why, with the keeper's word on
// the daemon when it has one. None is held longer or posted later. A post that went out but got no answer (timed out, cut) may
// have been taken: the edit stays on show, the configuration is read again in the same way, and
// the user hears of the edit only when the daemon turns out not to hold it. A removed folder's
// files stay on disk until the daemon has taken the removal.
class Configuration : public QObject, public SubjectInterface, public ObserverInterface {
    Q_OBJECT
public:
    using FolderPtr = std::shared_ptr<Folder>;
    using DevicePtr = std::shared_ptr<Device>;

    static Configuration* GetInstance();
    // Tests only: drops the singleton (and its in-sync check registration) so the next
    // GetInstance starts fresh.
    static void ResetForTests();
    // Tests only: the first in-sync retry delay (it doubles with every further retry).
    static void SetRetryDelayForTests(int milliseconds);
    // Tests only: the first and the longest delay between fetches until one succeeds.
    static void SetFetchRetryDelaysForTests(int firstMs, int longestMs);
    // Tests only: the transfer time-out of the fetches and posts.
    static void SetTransferTimeoutForTests(int milliseconds);

    // The application reaches the one client through GetInstance; tests may make their own.
    Configuration();
    ~Configuration() override;

    // ---- the model ----------------------------------------------------------------------------
    QList<DevicePtr> devices;
    // One record per volume that holds a configured folder; the folder records append to it.
    QList<std::shared_ptr<Drive>> drives;
    QList<FolderPtr> folders;
    std::shared_ptr<Gui> gui;
    QStringList ignoredDevices;
    QString ignoredFilesList;
    QStringList ignoredFolders;
    std::shared_ptr<Options> options;
    int state = 0;     // 0 idle, 1 a fetch or post outstanding
    qint64 version = 0;
    // Top-level members of the daemon's configuration that the model does not hold, posted back
    // as they came.
    QJsonObject unmodelled;

    bool configLoaded() const { return mconfigLoaded; }
    qint64 folderCount() const { return folders.size(); }
    // Consecutive in-sync retries since the last accepted post.
    qint64 InSyncCount() const { return mInSyncCount; }
    // A failed in-sync check is waiting to be asked again.
    bool InSyncRetryScheduled() const;
    // A post was asked for while the slot was busy and goes out when it frees.
    bool PostPending() const { return mPostPending; }
    // A failed fetch is waiting to be tried again (until a good fetch, while one is needed).
    bool FetchRetryScheduled() const;
    // The daemon may hold a configuration that has not been read: the next post reads it first.
    bool Stale() const { return mStale; }
    // A post went out without an answer; the next good reads tell whether the daemon took it.
    bool PostOutcomeUnknown() const { return mUnknownOutcome; }

    // ---- fetch, publish, post -----------------------------------------------------------------
    void RequestConfiguration();
    QString GetUrl();
    void PostConfiguration();
    // The whole model as the daemon's configuration object (the post body).
    QJsonObject GetJson() const;
    // The same as a dictionary: the payload published to the observers. Fails with a
    // NilObjectException before the first complete fetch.
    QVariantMap GetDict() const;
    QVariantList GetFoldersDict() const;
    QVariantList GetDevicesDict() const;
    void ForceNotifyObservers();
    // Whether a payload this client published is a whole configuration, rather than the error
    // payload of a failed request (which holds no folders, and so says nothing of them).
    static bool IsConfigurationPayload(const QVariantMap& payload);

    // The in-sync check reports its failures here, the event stream its batches.
    void Update(const QVariantMap& payload) override;

    // ---- queries ------------------------------------------------------------------------------
    DevicePtr GetDeviceByID(const QString& deviceID) const;
    DevicePtr FindDevice(const QString& deviceID) const { return GetDeviceByID(deviceID); }
    QString GetDeviceNameForID(const QString& deviceID) const;
    bool HasDeviceWithID(const QString& deviceID) const;
    FolderPtr GetFolderByID(const QString& folderID) const;
    bool HasFolderWithID(const QString& folderID) const;
    bool OtherFoldersUseThisPath(const QString& folderID, const QString& path) const;
    bool HasFolderWithLabelContaining(const QString& text) const;

    // ---- ignored devices and folders ----------------------------------------------------------
    bool DeviceIsIgnored(const QString& deviceID) const;
    bool FolderIsIgnored(const QString& folderID) const;
    void IgnoreDevice(const QString& deviceID);
    void IgnoreFolder(const QString& folderID);
    void UnignoreDevice(const QString& deviceID);
    void UnignoreFolder(const QString& folderID);
    void AddIgnoredDevices(const QStringList& deviceIDs);
    void AddIgnoredFolders(const QStringList& folderIDs);

    // ---- folder edits -------------------------------------------------------------------------
    // False when refused (the configuration has not been read yet); nothing was added then.
    bool AddNewFolder(const QJsonObject& entry);
    bool AddNewFolder(const FolderPtr& folder);
    // Adds a folder to the model without posting it.
    void AddNewFolderSilent(const QJsonObject& entry);
    // The partner set-up wrote this folder into config.xml: the daemon's record of it, read after
    // the daemon's restart, is the only one ever posted, so the next post reads first.
    void ConfigXmlWritten(const QString& folderID);
    void ReplaceFolder(const QJsonObject& entry);
    void DeleteFolder(const QString& folderID);
    // False when refused because the configuration has not been read yet.
    bool SetFolderPause(const QString& folderID, bool paused);
    void AddtqignoreToAllFolders();
    void RemovetqignoreFromAllFolders();
    // How often a daemon being started is read while an edit waits for it.
    static constexpr int kStartingReadIntervalMs = 250;
    // How long after a removal the marker file of a still-shared path is made again.
    static constexpr int kMarkerRecreateDelayMs = 3000;

    // ---- device edits -------------------------------------------------------------------------
    // False when refused (the configuration has not been read yet); nothing was added then.
    bool AddNewDevice(const QString& deviceID, const QString& name, const QStringList& folderIDs = {});
    void AddNewDeviceSilent(const QString& deviceID, const QString& name, const QStringList& folderIDs = {});
    // False when refused (the configuration has not been read yet); nothing was removed then.
    bool DeleteDevice(const QString& deviceID);
    void AddDeviceToFolders(const QStringList& folderIDs, const QString& deviceID, const QString& introducer);
    void RemoveDeviceFromFolders(const QStringList& folderIDs, const QString& deviceID);
    void UpdateDeviceID(const QString& oldID, const QString& newID);
    void UpdateDeviceName(const QString& deviceID, const QString& name);
    void SetDeviceNameForID(const QString& deviceID, const QString& name);

    // Transfer time-out of the configuration requests.
    static constexpr int kTransferTimeoutMs = 30000;
    // The most folders and devices made into records and shown. A daemon's configuration beyond
    // these is kept as it came and posted back unchanged, so a huge one neither fills the memory
    // nor holds the window for long on each read.
    static constexpr int kMostFoldersModelled = 2000;
    static constexpr int kMostDevicesModelled = 1000;
    // So is a folder or device entry that holds a text longer than any real field's
    // (JsonFields::kMostTextLength): made into no record, it is not shown, and goes back whole.
    // Folders and devices of the daemon's configuration beyond the caps, those among them.
    qsizetype FoldersBeyondCap() const { return mFoldersBeyondCap.size(); }

protected:
    QString SubjectName() const override { return QStringLiteral("tavrin.Configuration"); }

private:
    // A model being parsed from one fetch, swapped in whole when it is complete.
    struct Model;
    // "tavrin.Configuration." and the operation: the name trace lines give the client.
    static QString TraceName(const QString& operation);

    enum class Request { Get, Post };
    void Send(Request kind, const QByteArray& body);
    void Finished(DaemonHttpReply* reply, Request kind);
    void PageReceived(Request kind, int status, const QByteArray& body);
    void Error(Request kind, const RuntimeException& failure, bool outcomeUnknown);
    void ParseGetRequest(int status, const QByteArray& body);
    void ParsePostRequest(int status, const QByteArray& body);
    // Builds the model from a whole configuration and puts it in place of the old one; throws on a
    // malformed one and leaves the old model. daemonsOwn: read from the daemon just now, rather
    // than our own copy (merged or put back), which already holds the partner device if any.
    void TakeOver(const QJsonObject& object, bool daemonsOwn);
    // Tells the user, in one box, of the changes a read found made to entries removed elsewhere.
    void TellRemovedElsewhere(const QList<ConfigurationMerge::Removed>& removed);
    // notSaved: the daemon answered but did not save; why, as the box tells it. Empty when the
    // post never reached it.
    void PostFailed(const QString& notSaved = QString());
    static QString NotSavedReason(int status, const QByteArray& body);
    // After a read: an edit waiting on it goes, waits for the next read, or, when the daemon did
    // not answer it, is not made.
    void ReadDone();
    // why: the cause told beside the box's text, "" when none is known.
    void EditNotSent(const QString& why);
    // An edit waits for a daemon that is being started: the rows show what the daemon held, and
    // the edit is kept aside until the daemon answers or the wait is over.
    void SetEditAside();
    void EditWaitOver();
    // Why the daemon woken for the edit was not started or ended (the keeper's word, else the
    // daemon's own), as the box tells it; "".
    QString KeeperCause() const;
    // A post refused (403, or its connection) after the daemon's key or port was followed while
    // it was out: kept pending for the configuration read next. False when nothing was followed.
    bool CarriedToNewRun();
    void PostOutcomeLost();
    // After a good read: whether the daemon holds the post whose outcome was unknown.
    void SettleUnknownPost(const QJsonObject& theirs);
    void StartInsyncCheck();
    // Every change not made is told; a box already up tells of this one too.
    // what: the box's text, "the change did not reach the daemon" when empty.
    void TellPostFailed(const QString& why = QString(), const QString& what = QString());
    void ConfigSavedSeen(const EventItemList& events);
    // why: the trace line's reason; empty when the cause has been traced already.
    void MarkStale(const QString& why);
    bool FetchNeeded() const;
    void Guarded(const QString& operation, const std::function<void()>& step);
    void AppendFolders(Model& model, const QJsonArray& list);
    void AppendDevices(Model& model, const QJsonArray& list, bool daemonsOwn);
    void AppendGui(Model& model, const QJsonObject& object);
    void AppendOptions(Model& model, const QJsonObject& object);
    void AppendIgnoredDevices(Model& model, const QJsonArray& list);
    void AppendIgnoredFolders(Model& model, const QJsonArray& list);
    void SendPendingPost();
    void ScheduleFetchRetry();
    // Reads again from the shortest delay on.
    void RestartFetchRetries();
    // An edit before the first good fetch would change a model that the fetch then replaces:
    // refused with a word to the user.
    bool EditAllowed(const QString& operation);

    // The modelled entries and those kept beyond the cap, as one list for the daemon.
    template <class Record>
    static QJsonArray WithBeyondCap(const QList<std::shared_ptr<Record>>& modelled, const QJsonArray& beyond, int cap);
    // Traces, once for the life of the client, that a cap was reached.
    void TellCapReached(bool& told, const QString& what, qsizetype count, int cap);
    // A folder or device entry with a text longer than any real field is kept beside those beyond
    // the caps: traced once for each such entry.
    void TellTextTooLong(const QString& what, const QJsonValue& id, const TextTooLongException& e);

    void InsertFolder(const FolderPtr& folder, bool post);
    // A removed folder's files on disk stay until the daemon has taken the removal.
    struct FolderRemoval {
        FolderPtr folder;
        bool sharedPath = false;
        bool posted = false;
    };
    void MarkRemovalsPosted();
    void RemovalsGoAgain();
    // The removals the post carried whose folder held (the daemon's configuration, or a post it
    // took) no longer lists: their files go. The others were not taken: their files stay.
    void SettleRemovals(const QJsonObject& held);
    void DropRemovals(bool postedOnly);
    void InsertDevice(const QString& deviceID, const QString& name, const QStringList& folderIDs, bool post);
    void RequireNewDeviceID(const QString& deviceID) const;

    QHash<QString, DevicePtr> devicesLookupDict;
    // Key of the partner device the model shows beside a daemon that knows only itself; not filed.
    QString mUnfiledPartner;
    // Folder IDs are keyed as the daemon keeps them: "photos" and "Photos" are two folders.
    QHash<QString, FolderPtr> foldersLookupDict;
    QHash<QString, bool> ignoredDevicesLookupDict;
    QHash<QString, bool> ignoredFoldersLookupDict;
    bool mconfigLoaded = false;
    QJsonArray mFoldersBeyondCap;
    QJsonArray mDevicesBeyondCap;
    bool mFolderCapTold = false;
    QSet<QString> mTextTooLongTold;
    bool mDeviceCapTold = false;
    qint64 mInSyncCount = 0;
    bool mPostPending = false;
    // The daemon's configuration as last read or accepted, and the body of the post out now.
    QJsonObject mBase;
    QJsonObject mPosted;
    bool mStale = false;
    bool mReadGood = false;
    QList<FolderRemoval> mRemovals;
    quint64 mStaleGeneration = 0;
    quint64 mFetchGeneration = 0;
    // The staleness mark of the latest edit: a read sent before it says nothing of that edit.
    quint64 mEditGeneration = 0;
    // When the last fetch was sent, and when the last good one was: it holds every save before.
    DaemonTime mGetSentAt;
    DaemonTime mReadCovers;
    // Posts sent whose ConfigSaved event has not been seen yet.
    int mOwnSaves = 0;
    // ConnectionReread::Changes() when the post out now was sent.
    quint64 mPostRereadMark = 0;
    // Runs while an edit may wait for a daemon being started; the edit is given up when it ends.
    QTimer* mEditWait = nullptr;
    // The wait began with a wake of the keeper, whose word on the start then counts.
    bool mEditWaitWoke = false;
    // The edits set aside while they wait, as the whole configuration they make.
    QJsonObject mAside;
    // The post whose outcome is unknown, and the configuration it was made on.
    bool mUnknownOutcome = false;
    QJsonObject mUnknownBase;
    QJsonObject mUnknownPosted;
    // A read already found it missing; the next one decides.
    bool mUnknownMissingOnce = false;
    QTimer* mRetryTimer = nullptr;
    QTimer* mFetchRetryTimer = nullptr;
    int mFetchRetries = 0;

    static Configuration* mConfiguration;
    static int sRetryDelayMs;
    static int sFetchRetryFirstMs;
    static int sFetchRetryLongestMs;
    static int sTransferTimeoutMs;
};

} // namespace tavrin
