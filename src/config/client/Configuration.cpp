#include "config/client/Configuration.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/ConnectionSettings.h"
#include "common/ErrorPayload.h"
#include "common/IgnoredFilesList.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "common/Validators.h"
#include "config/client/ConfigurationMerge.h"
#include "config/client/ConfigurationSync.h"
#include "config/client/DaemonReply.h"
#include "config/records/Device.h"
#include "config/records/Drive.h"
#include "config/records/Folder.h"
#include "config/records/FolderDevice.h"
#include "config/records/Gui.h"
#include "config/records/JsonFields.h"
#include "config/records/Options.h"
#include "config/records/RecordEntries.h"
#include "daemonclient/ConnectionReread.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Events.h"
#include "daemonclient/SystemController.h"
#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace tavrin {

namespace {

// In-sync retries after failed checks: bounded, each delay twice the one before.
constexpr int kMaxInSyncRetries = 6;

} // namespace

Configuration* Configuration::mConfiguration = nullptr;
int Configuration::sRetryDelayMs = 1000;
int Configuration::sFetchRetryFirstMs = 1000;
int Configuration::sFetchRetryLongestMs = 30000;
int Configuration::sTransferTimeoutMs = Configuration::kTransferTimeoutMs;

QString Configuration::TraceName(const QString& operation)
{
    return QStringLiteral("tavrin.Configuration.") + operation;
}

// ---- singleton ---------------------------------------------------------------------------------

Configuration::Configuration()
{
    ConfigurationSync::GetInstance()->RegisterObserver(this);
    ignoredFilesList = GetIgnoredFilesList();
    mRetryTimer = new QTimer(this);
    mRetryTimer->setSingleShot(true);
    mRetryTimer->setTimerType(Qt::PreciseTimer);
    mFetchRetryTimer = new QTimer(this);
    mFetchRetryTimer->setSingleShot(true);
    connect(mFetchRetryTimer, &QTimer::timeout, this, [this] {
        if (!FetchNeeded() || App::IsClosing)
            return;
        Guarded(QStringLiteral("RequestConfiguration"), [this] { RequestConfiguration(); });
    });
    mEditWait = new QTimer(this);
    mEditWait->setSingleShot(true);
    connect(mEditWait, &QTimer::timeout, this, [this] { Guarded(QStringLiteral("EditWaitOver"), [this] { EditWaitOver(); }); });
    connect(mRetryTimer, &QTimer::timeout, this, [this] {
        Guarded(QStringLiteral("Update"), [] { ConfigurationSync::GetInstance()->RequestInsync(); });
    });
    // The daemon's own word on what it saved, and on runs that began since the last fetch.
    Events::GetInstance()->RegisterObserver(this);
    // Events the daemon no longer held may have told of a save by another client: read before the
    // next post. A save of ours among them would claim the next foreign one, so none is awaited.
    // The stream has traced the loss already.
    connect(Events::GetInstance(), &Events::eventsLost, this, [this] { Guarded(QStringLiteral("EventsLost"), [this] {
        mOwnSaves = 0;
        MarkStale(QString());
        if (state == 0 && mconfigLoaded && !mFetchRetryTimer->isActive())
            RequestConfiguration();
    }); });
    // A new run numbers its events afresh and never reports the old run's saves: a save of ours
    // still awaited would claim the next foreign one. The configuration is read again anyway.
    connect(DaemonRun::GetInstance(), &DaemonRun::newRun, this, [this] { Guarded(QStringLiteral("NewRun"), [this] {
        mOwnSaves = 0;
        MarkStale(QStringLiteral("the daemon started again"));
        RequestConfiguration();
    }); });
    connect(DaemonRun::GetInstance(), &DaemonRun::restartComing, this, [this] { Guarded(QStringLiteral("RestartComing"), [this] {
        // The run that answered is about to end: the next one is read once it is up.
        mOwnSaves = 0;
        MarkStale(QStringLiteral("the daemon restarts"));
        // An edit made meanwhile waits for the next run as for a daemon woken for it.
        mEditWait->start(DaemonWake::StartWaitMs());
        mEditWaitWoke = false;
        RestartFetchRetries();
    }); });
}

Configuration::~Configuration()
{
    ConfigurationSync::GetInstance()->RemoveObserver(this);
    if (Events::HasInstance())
        Events::GetInstance()->RemoveObserver(this);
}

void Configuration::Guarded(const QString& operation, const std::function<void()>& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + TraceName(operation));
    }
}

void Configuration::MarkStale(const QString& why)
{
    if (!why.isEmpty())
        App::tracelog(TraceName(QStringLiteral("configuration to be read again: ")) + why);
    mStale = true;
    ++mStaleGeneration;
}

bool Configuration::FetchNeeded() const
{
    return !mconfigLoaded || mStale;
}

Configuration* Configuration::GetInstance()
{
    if (!mConfiguration) {
        mConfiguration = new Configuration();
        App::config = mConfiguration;
    }
    return mConfiguration;
}

void Configuration::ResetForTests()
{
    if (App::config == mConfiguration)
        App::config = nullptr;
    delete mConfiguration;
    mConfiguration = nullptr;
    ConfigurationSync::ResetForTests();
    sRetryDelayMs = 1000;
    sFetchRetryFirstMs = 1000;
    sFetchRetryLongestMs = 30000;
    sTransferTimeoutMs = kTransferTimeoutMs;
}

void Configuration::SetTransferTimeoutForTests(int milliseconds)
{
    sTransferTimeoutMs = milliseconds;
}

void Configuration::SetFetchRetryDelaysForTests(int firstMs, int longestMs)
{
    sFetchRetryFirstMs = firstMs;
    sFetchRetryLongestMs = longestMs;
}

bool Configuration::FetchRetryScheduled() const
{
    return mFetchRetryTimer->isActive();
}

void Configuration::ScheduleFetchRetry()
{
    // Until one good answer the model is empty (or no longer the daemon's) and no edit can go
    // out: keep asking, ever slower.
    if (!FetchNeeded() || App::IsClosing || mFetchRetryTimer->isActive())
        return;
    qint64 delay = sFetchRetryFirstMs;
    if (mPostPending && mEditWait->isActive()) {
        // An edit waits for a daemon being started: it is asked often, for as long as the wait lasts.
        mFetchRetryTimer->start(kStartingReadIntervalMs);
        return;
    }
    for (int i = 0; i < mFetchRetries && delay < sFetchRetryLongestMs; ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, sFetchRetryLongestMs);
    ++mFetchRetries;
    App::tracelog(TraceName(QStringLiteral("RequestConfiguration again in ")) + QString::number(delay)
                  + QStringLiteral(" ms"));
    mFetchRetryTimer->start(int(delay));
}

void Configuration::RestartFetchRetries()
{
    mFetchRetries = 0;
    mFetchRetryTimer->stop();
    ScheduleFetchRetry();
}

bool Configuration::EditAllowed(const QString& operation)
{
    if (mconfigLoaded)
        return true;
    App::tracelog(TraceName(operation) + QStringLiteral(" refused: the configuration has not been read yet"));
    tavrin::MessageBoxes::ShowWarning(kSettingsNotReadYetLS());
    return false;
}

bool Configuration::InSyncRetryScheduled() const
{
    return mRetryTimer->isActive();
}

void Configuration::SetRetryDelayForTests(int milliseconds)
{
    sRetryDelayMs = milliseconds;
}

// ---- requests ----------------------------------------------------------------------------------

QString Configuration::GetUrl()
{
    // Built for every request: the listener may have moved since the last one.
    return GetConnectionString() + QStringLiteral("/rest/system/config");
}

void Configuration::RequestConfiguration()
{
    App::tracelog(TraceName(QStringLiteral("RequestConfiguration state = ")) + QString::number(state));
    if (state == 1)
        return;
    Send(Request::Get, QByteArray());
}

void Configuration::PostConfiguration()
{
    // Every post is a user's edit: a daemon its keeper holds back is wanted now. Started just
    // now, it answers in a moment: the edit waits for its first answer, within the start-up's
    // own wait.
    const bool woken = DaemonWake::ForUserAction();
    // Posting the empty model of a client that never fetched would wipe the daemon's folders
    // and devices.
    if (!mconfigLoaded) {
        App::tracelog(TraceName(QStringLiteral("PostConfiguration skipped: no configuration fetched yet")));
        return;
    }
    if (woken) {
        App::tracelog(TraceName(QStringLiteral("the daemon is being started; the edit waits for it")));
        mEditWait->start(DaemonWake::StartWaitMs());
        mEditWaitWoke = true;
    }
    // Another client may have saved since the last event poll: the edit goes onto the
    // configuration the daemon holds now, read first. A read already out may have been answered
    // before that save, so only one sent from here on counts. Should the daemon not answer, the
    // edit is not made: it never waits on the retries of an outage.
    MarkStale(QStringLiteral("an edit goes onto what the daemon holds now"));
    mEditGeneration = mStaleGeneration;
    mPostPending = true;
    mFetchRetryTimer->stop();
    SendPendingPost();
}

void Configuration::Send(Request kind, const QByteArray& body)
{
    DaemonHttp::Request request = DaemonHttp::JsonRequest(kind == Request::Get ? QByteArrayLiteral("GET")
                                                                                : QByteArrayLiteral("POST"),
                                                         QUrl(GetUrl()), sTransferTimeoutMs);
    request.body = body;
    if (kind == Request::Post) {
        // The body is the configuration as last read: were the daemon's key or port to change
        // meanwhile, the daemon started again with a configuration of its own, to be read first.
        request.resendAfterReread = false;
        mPostRereadMark = ConnectionReread::Changes();
    }
    state = 1;
    if (kind == Request::Get) {
        mFetchGeneration = mStaleGeneration;
        mGetSentAt = DaemonTime::CurrentTime();
    }
    // Owned by this client, so a reset in the tests drops its replies too.
    DaemonHttpReply* reply = DaemonHttp::Send(request, this);
    connect(reply, &DaemonHttpReply::finished, this, [this, reply, kind] { Finished(reply, kind); });
}

void Configuration::Finished(DaemonHttpReply* reply, Request kind)
{
    reply->deleteLater();
    // The slot frees first, so a failure below can never leave the client stuck.
    state = 0;
    Guarded(QStringLiteral("PageReceived"), [this, reply, kind] {
        const DaemonReply answer(reply);
        if (answer.HasStatus())
            PageReceived(kind, answer.Status(), answer.Body());
        else
            Error(kind, answer.Failure(), answer.OutcomeUnknown());
    });
    // A change reported while this request was out is read now.
    if (state == 0 && mStale && mconfigLoaded && !mFetchRetryTimer->isActive())
        Guarded(QStringLiteral("RequestConfiguration"), [this] { RequestConfiguration(); });
}

void Configuration::SendPendingPost()
{
    if (!mPostPending || state == 1)
        return;
    if (mStale) {
        // An edit waits on a read of its own, never on the retries of an outage; only while a
        // daemon being started is waited for are its reads spaced.
        if (mFetchRetryTimer->isActive() && mEditWait->isActive())
            return;
        mFetchRetryTimer->stop();
        RequestConfiguration();
        return;
    }
    mPostPending = false;
    // The edit reaches the daemon now: its wait is over.
    mEditWait->stop();
    mPosted = GetJson();
    MarkRemovalsPosted();
    ++mOwnSaves;
    Send(Request::Post, QJsonDocument(mPosted).toJson(QJsonDocument::Compact));
}

void Configuration::PageReceived(Request kind, int status, const QByteArray& body)
{
    App::tracelog(TraceName(QStringLiteral("PageReceived")));
    state = 0;
    if (kind == Request::Get) {
        mReadGood = false;
        Guarded(QStringLiteral("ParseGetRequest"), [this, status, &body] { ParseGetRequest(status, body); });
        ReadDone();
    } else {
        Guarded(QStringLiteral("ParsePostRequest"), [this, status, &body] { ParsePostRequest(status, body); });
    }
    // A change made while this request was out goes now: onto the configuration just read, or, when
    // the daemon's is still unknown, once it has been read.
    if (state == 0)
        SendPendingPost();
}

void Configuration::Error(Request kind, const RuntimeException& failure, bool outcomeUnknown)
{
    App::tracelog(TraceName(QStringLiteral("Error")));
    state = 0;
    if (kind == Request::Post && failure.ErrorNumber() == int(QNetworkReply::ConnectionRefusedError)
        && CarriedToNewRun())
        return;
    NotifyObservers(ParseRuntimeException(failure, QStringLiteral("tavrin.Configuration")));
    if (kind == Request::Post) {
        if (outcomeUnknown)
            PostOutcomeLost();
        else
            PostFailed(); // refused before it went out: the daemon cannot have it
        // An edit made while the post was out goes onto a read of its own now, not onto the
        // retries the outage has just scheduled.
        if (state == 0)
            SendPendingPost();
        return;
    }
    mReadGood = false;
    ReadDone();
}

bool Configuration::CarriedToNewRun()
{
    if (ConnectionReread::Changes() == mPostRereadMark)
        return false;
    // Refused for a key or port that another tool changed meanwhile: the daemon took nothing, and
    // its new run has a configuration of its own. The edit goes onto that, read first.
    if (mOwnSaves > 0)
        --mOwnSaves;
    App::tracelog(TraceName(QStringLiteral("post not taken before the daemon's key or listener was followed; "
                                           "it goes again onto the configuration read now")));
    if (!mStale)
        MarkStale(QStringLiteral("the daemon's key or listener changed"));
    mPostPending = true;
    RemovalsGoAgain();
    return true;
}

void Configuration::PostFailed(const QString& notSaved)
{
    if (mOwnSaves > 0)
        --mOwnSaves;
    MarkStale(QStringLiteral("a post failed"));
    DropRemovals(true);
    // Back to the daemon's configuration as last known; edits made while the post was out stay.
    QJsonObject known = mBase;
    const QJsonObject current = GetJson();
    if (current != mPosted)
        known = ConfigurationMerge::Merge(mPosted, current, mBase);
    TakeOver(known, false);
    NotifyObservers(GetDict());
    if (notSaved.isEmpty())
        TellPostFailed();
    else
        TellPostFailed(notSaved, kChangeNotSavedLS());
    RestartFetchRetries();
}

void Configuration::PostOutcomeLost()
{
    // Counted as not saved: should the daemon have taken it, its ConfigSaved only costs a read.
    if (mOwnSaves > 0)
        --mOwnSaves;
    // A daemon that is stopped or slow may still take it: the change stays on show, and only
    // what it changes later is told apart from it, until a read shows what the daemon holds.
    if (!mUnknownOutcome) {
        mUnknownBase = mBase;
        mUnknownMissingOnce = false;
    }
    mUnknownOutcome = true;
    mUnknownPosted = mPosted;
    mBase = mPosted;
    MarkStale(QStringLiteral("a post got no answer; whether the daemon took it is unknown"));
    RestartFetchRetries();
}

void Configuration::SettleUnknownPost(const QJsonObject& theirs)
{
    if (ConfigurationMerge::Holds(mUnknownBase, mUnknownPosted, theirs)) {
        App::tracelog(TraceName(QStringLiteral("the daemon took the change whose answer was lost")));
        mUnknownOutcome = false;
        SettleRemovals(theirs);
        StartInsyncCheck();
        return;
    }
    if (!mUnknownMissingOnce) {
        // This answer may have been made before a daemon that was stopped got round to the post
        // waiting beside it: one more read decides.
        mUnknownMissingOnce = true;
        MarkStale(QStringLiteral("the change whose answer was lost is not there yet"));
        return;
    }
    App::tracelog(TraceName(QStringLiteral("the daemon did not take the change whose answer was lost")));
    mUnknownOutcome = false;
    SettleRemovals(theirs);
    TellPostFailed();
}

void Configuration::StartInsyncCheck()
{
    mInSyncCount = 0;
    mRetryTimer->stop();
    ConfigurationSync::GetInstance()->RequestInsync();
}

// ---- post and publish --------------------------------------------------------------------------

QString Configuration::NotSavedReason(int status, const QByteArray& body)
{
    // Daemons say why in plain text; an error object's own words are taken from it.
    QString words = QString::fromUtf8(body).trimmed();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (document.isObject()) {
        const QJsonValue error = document.object().value(QLatin1String("error"));
        if (error.isString())
            words = error.toString().trimmed();
    }
    if (words.isEmpty())
        return kDaemonGaveNoReasonLS().arg(status);
    return kDaemonReasonLS().arg(OutsideText::Line(words));
}

void Configuration::ParsePostRequest(int status, const QByteArray& body)
{
    App::tracelog(TraceName(QStringLiteral("ParsePostRequest")));
    if (status != 200) {
        App::tracelog(TraceName(QStringLiteral("ParsePostRequest status = ")) + QString::number(status));
        if (status == 403 && CarriedToNewRun())
            return;
        platform::DebugLog::Write(QStringLiteral("[tavrin.Configuration] change not saved: HTTP status ")
                                  + QString::number(status));
        // The daemon answered but did not take the change: its configuration is shown again
        // rather than ours, and the user is told what it said.
        PostFailed(NotSavedReason(status, body));
        return;
    }
    // What the daemon holds now; later edits are carried onto it.
    mBase = mPosted;
    SettleRemovals(mPosted);
    StartInsyncCheck();
}

template <class Record>
QJsonArray Configuration::WithBeyondCap(const QList<std::shared_ptr<Record>>& modelled, const QJsonArray& beyond, int cap)
{
    QJsonArray list;
    const qsizetype count = modelled.size();
    // Entries added here past the cap go before those kept beyond it, so the next read still
    // shows them; as many shown ones move behind them.
    const qsizetype added = beyond.isEmpty() ? 0 : std::clamp<qsizetype>(count - cap, 0, count / 2);
    auto append = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i)
            list.append(modelled.at(i)->GetDict());
    };
    append(0, count - 2 * added);
    append(count - added, count);
    append(count - 2 * added, count - added);
    for (const QJsonValue& entry : beyond)
        list.append(entry);
    return list;
}

QJsonObject Configuration::GetJson() const
{
    if (!gui || !options)
        throw NilObjectException(QStringLiteral("No configuration has been fetched yet"));
    const QJsonArray folderList = WithBeyondCap(folders, mFoldersBeyondCap, kMostFoldersModelled);
    const QJsonArray deviceList = WithBeyondCap(devices, mDevicesBeyondCap, kMostDevicesModelled);
    QJsonObject object;
    RecordEntries::Unmodelled(object, unmodelled);
    object.insert(QLatin1String("version"), version);
    object.insert(QLatin1String("folders"), folderList);
    object.insert(QLatin1String("devices"), deviceList);
    object.insert(QLatin1String("gui"), gui->GetDict());
    object.insert(QLatin1String("options"), options->GetDict());
    object.insert(QLatin1String("ignoredDevices"), QJsonArray::fromStringList(ignoredDevices));
    object.insert(QLatin1String("ignoredFolders"), QJsonArray::fromStringList(ignoredFolders));
    return object;
}

QVariantMap Configuration::GetDict() const
{
    // The same dictionary as GetJson().toVariantMap() without the entries beyond the caps, made
    // from the records directly: the conversion through JSON cost most of a large configuration's
    // publishing.
    if (!gui || !options)
        throw NilObjectException(QStringLiteral("No configuration has been fetched yet"));
    QVariantMap dict;
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("version"), version);
    dict.insert(QStringLiteral("folders"), GetFoldersDict());
    dict.insert(QStringLiteral("devices"), GetDevicesDict());
    dict.insert(QStringLiteral("gui"), gui->GetDict().toVariantMap());
    dict.insert(QStringLiteral("options"), options->GetDict().toVariantMap());
    dict.insert(QStringLiteral("ignoredDevices"), RecordEntries::Texts<QVariantMap>(ignoredDevices));
    dict.insert(QStringLiteral("ignoredFolders"), RecordEntries::Texts<QVariantMap>(ignoredFolders));
    return dict;
}

QVariantList Configuration::GetFoldersDict() const
{
    QVariantList list;
    list.reserve(folders.size());
    for (const FolderPtr& folder : folders)
        list.append(folder->GetVariantMap());
    return list;
}

QVariantList Configuration::GetDevicesDict() const
{
    QVariantList list;
    list.reserve(devices.size());
    for (const DevicePtr& device : devices)
        list.append(device->GetVariantMap());
    return list;
}

void Configuration::ForceNotifyObservers()
{
    if (!mconfigLoaded) {
        // Nothing complete to show yet; the first fetch publishes.
        App::tracelog(TraceName(QStringLiteral("ForceNotifyObservers skipped: no configuration fetched yet")));
        return;
    }
    NotifyObservers(GetDict());
}

bool Configuration::IsConfigurationPayload(const QVariantMap& payload)
{
    const auto folders = payload.constFind(QStringLiteral("folders"));
    const auto devices = payload.constFind(QStringLiteral("devices"));
    return folders != payload.constEnd() && folders->metaType().id() == QMetaType::QVariantList
           && devices != payload.constEnd() && devices->metaType().id() == QMetaType::QVariantList
           && !payload.contains(QStringLiteral("error"));
}

void Configuration::Update(const QVariantMap& payload)
{
    if (payload.contains(EventItem::PayloadKey())) {
        ConfigSavedSeen(EventItem::FromPayload(payload));
        return;
    }
    App::tracelog(TraceName(QStringLiteral("Update")));
    if (payload.contains(QStringLiteral("error"))) {
        if (mInSyncCount >= kMaxInSyncRetries) {
            App::tracelog(TraceName(QStringLiteral("Update: in-sync check given up after ")) + QString::number(mInSyncCount)
                          + QStringLiteral(" retries"));
            return;
        }
        // A daemon that is down must not be asked in a busy loop.
        const int delay = sRetryDelayMs << mInSyncCount;
        mInSyncCount += 1;
        mRetryTimer->start(delay);
        return;
    }
    if (payload.contains(QStringLiteral("configInSync"))) {
        if (payload.value(QStringLiteral("configInSync")).toBool())
            RequestConfiguration();
        else
            SystemController::GetInstance()->RequestRestart();
        mInSyncCount = 0;
    }
}

void Configuration::ConfigSavedSeen(const EventItemList& events)
{
    const bool fromStart = Events::HasInstance() && Events::GetInstance()->eventsFromStart();
    for (const EventItemPtr& event : events) {
        // Unknown event types read as type 0 too: a saved configuration carries its folders.
        if (!event || event->type != ConfigSaved || !event->DataContains(QLatin1String("folders")))
            continue;
        if (mOwnSaves > 0) {
            --mOwnSaves;
            continue;
        }
        // A save the stream brings once more from its start (the first poll, after a poll error)
        // that was made before the last good read was sent: that read holds it. Only such
        // replays are weighed by time, so a clock set back can never hide a save seen live.
        if (fromStart && event->HasTime() && mReadCovers.isValid() && event->time < mReadCovers)
            continue;
        MarkStale(QStringLiteral("another client changed the configuration"));
        if (state == 0 && mconfigLoaded && !mFetchRetryTimer->isActive())
            RequestConfiguration();
    }
}

} // namespace tavrin
