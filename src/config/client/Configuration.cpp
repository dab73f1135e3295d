#include "config/client/Configuration.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/ErrorPayload.h"
#include "common/IgnoredFilesList.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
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
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/DaemonNetwork.h"
#include "daemonclient/DaemonRun.h"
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

// Paths follow the file system: case-insensitive where the platform's usual volumes are.
#if defined(Q_OS_MACOS) || defined(Q_OS_WIN)
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kPathCase = Qt::CaseSensitive;
#endif

// In-sync retries after failed checks: bounded, each delay twice the one before.
constexpr int kMaxInSyncRetries = 6;

QString TraceName(const QString& operation)
{
    return QStringLiteral("tavrin.Configuration.") + operation;
}

} // namespace

Configuration* Configuration::mConfiguration = nullptr;
int Configuration::sRetryDelayMs = 1000;
int Configuration::sFetchRetryFirstMs = 1000;
int Configuration::sFetchRetryLongestMs = 30000;

struct Configuration::Model {
    qint64 version = 22;
    QList<FolderPtr> folders;
    QList<DevicePtr> devices;
    std::shared_ptr<Gui> gui;
    std::shared_ptr<Options> options;
    QStringList ignoredDevices;
    QStringList ignoredFolders;
    QJsonObject unmodelled;
    bool partnerAppended = false;
};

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
        try {
            RequestConfiguration();
        } catch (const std::exception& e) {
            App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                          + TraceName(QStringLiteral("RequestConfiguration")));
        }
    });
    connect(mRetryTimer, &QTimer::timeout, this, [] {
        try {
            ConfigurationSync::GetInstance()->RequestInsync();
        } catch (const std::exception& e) {
            App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                          + TraceName(QStringLiteral("Update")));
        }
    });
    // The daemon's own word on what it saved, and on runs that began since the last fetch.
    Events::GetInstance()->RegisterObserver(this);
    connect(DaemonRun::GetInstance(), &DaemonRun::newRun, this, [this] { Guarded(QStringLiteral("NewRun"), [this] {
        MarkStale(QStringLiteral("the daemon started again"));
        RequestConfiguration();
    }); });
    connect(DaemonRun::GetInstance(), &DaemonRun::restartComing, this, [this] { Guarded(QStringLiteral("RestartComing"), [this] {
        // The run that answered is about to end: the next one is read once it is up.
        MarkStale(QStringLiteral("the daemon restarts"));
        mFetchRetries = 0;
        mFetchRetryTimer->stop();
        ScheduleFetchRetry();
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
    for (int i = 0; i < mFetchRetries && delay < sFetchRetryLongestMs; ++i)
        delay *= 2;
    delay = std::min<qint64>(delay, sFetchRetryLongestMs);
    ++mFetchRetries;
    App::tracelog(TraceName(QStringLiteral("RequestConfiguration again in ")) + QString::number(delay)
                  + QStringLiteral(" ms"));
    mFetchRetryTimer->start(int(delay));
}

bool Configuration::EditAllowed(const QString& operation)
{
    if (mconfigLoaded)
        return true;
    App::tracelog(TraceName(operation) + QStringLiteral(" refused: the configuration has not been read yet"));
    App::ShowWarning(kSettingsNotReadYetLS());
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

QString Configuration::Key(const QString& id)
{
    return id.toCaseFolded();
}

QString Configuration::DeviceKey(const QString& deviceID)
{
    // A daemon keeps one form of an ID; any other form of the same ID names the same device.
    const QString canonical = CanonicalDeviceId(deviceID);
    return canonical.isEmpty() ? deviceID.toCaseFolded() : canonical;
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
    // Posting the empty model of a client that never fetched would wipe the daemon's folders
    // and devices.
    if (!mconfigLoaded) {
        App::tracelog(TraceName(QStringLiteral("PostConfiguration skipped: no configuration fetched yet")));
        return;
    }
    if (state == 1) {
        mPostPending = true;
        return;
    }
    if (mStale) {
        // The daemon holds something we have not read: the edit goes onto that, read first.
        mPostPending = true;
        if (!mFetchRetryTimer->isActive())
            RequestConfiguration();
        return;
    }
    mPostPending = false;
    mPosted = GetJson();
    ++mOwnSaves;
    Send(Request::Post, QJsonDocument(mPosted).toJson(QJsonDocument::Compact));
}

void Configuration::Send(Request kind, const QByteArray& body)
{
    DaemonHttp::Request request = DaemonReply::PrepareRequest(QUrl(GetUrl()), kTransferTimeoutMs);
    request.method = kind == Request::Get ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
    request.body = body;
    state = 1;
    if (kind == Request::Get)
        mFetchGeneration = mStaleGeneration;
    // Owned by this client, so a reset in the tests drops its replies too.
    DaemonHttpReply* reply = DaemonHttp::Send(request, this);
    connect(reply, &DaemonHttpReply::finished, this, [this, reply, kind] { Finished(reply, kind); });
}

void Configuration::Finished(DaemonHttpReply* reply, Request kind)
{
    reply->deleteLater();
    // The slot frees first, so a failure below can never leave the client stuck.
    state = 0;
    try {
        const DaemonReply answer(reply);
        if (answer.HasStatus())
            PageReceived(kind, answer.Status(), answer.Body());
        else
            Error(kind, answer.Failure());
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + TraceName(QStringLiteral("PageReceived")));
    }
    // A change reported while this request was out is read now.
    if (state == 0 && mStale && mconfigLoaded && !mFetchRetryTimer->isActive())
        Guarded(QStringLiteral("RequestConfiguration"), [this] { RequestConfiguration(); });
}

void Configuration::SendPendingPost()
{
    mPostPending = false;
    PostConfiguration();
}

void Configuration::PageReceived(Request kind, int status, const QByteArray& body)
{
    App::tracelog(TraceName(QStringLiteral("PageReceived")));
    state = 0;
    try {
        if (kind == Request::Get)
            ParseGetRequest(status, body);
        else
            ParsePostRequest(status, body);
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                      + TraceName(kind == Request::Get ? QStringLiteral("ParseGetRequest")
                                                       : QStringLiteral("ParsePostRequest")));
    }
    if (kind == Request::Get)
        ScheduleFetchRetry();
    // A change made while this request was out goes now: onto the configuration just read, or, when
    // the daemon's is still unknown, once it has been read.
    if (mPostPending && state == 0 && (!mStale || !mFetchRetryTimer->isActive()))
        SendPendingPost();
}

void Configuration::Error(Request kind, const RuntimeException& failure)
{
    App::tracelog(TraceName(QStringLiteral("Error")));
    state = 0;
    NotifyObservers(ParseRuntimeException(failure, QStringLiteral("tavrin.Configuration")));
    if (kind == Request::Post) {
        // The daemon may never have taken the change: it is not shown as made.
        PostFailed();
        return;
    }
    ScheduleFetchRetry();
}

void Configuration::PostFailed()
{
    if (mOwnSaves > 0)
        --mOwnSaves;
    MarkStale(QStringLiteral("a post failed"));
    // Back to the daemon's configuration as last known; edits made while the post was out stay.
    QJsonObject known = mBase;
    const QJsonObject current = GetJson();
    if (current != mPosted)
        known = ConfigurationMerge::Merge(mPosted, current, mBase);
    TakeOver(known);
    NotifyObservers(GetDict());
    TellPostFailedOnce();
    mFetchRetries = 0;
    mFetchRetryTimer->stop();
    ScheduleFetchRetry();
}

void Configuration::TellPostFailedOnce()
{
    // One box for one outage: the next is shown only after the daemon has answered again.
    if (mPostFailureTold)
        return;
    mPostFailureTold = true;
    App::tracelog(TraceName(QStringLiteral("change not taken by the daemon; the user is told")));
    // Not from inside the reply handler: the box waits for the user.
    QTimer::singleShot(0, this, [] {
        try {
            App::ShowWarning(kChangeNotAppliedLS());
        } catch (const std::exception& e) {
            App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                          + TraceName(QStringLiteral("TellPostFailedOnce")));
        }
    });
}

// ---- fetch -------------------------------------------------------------------------------------

void Configuration::ParseGetRequest(int status, const QByteArray& body)
{
    App::tracelog(TraceName(QStringLiteral("ParseGetRequest")));
    if (status != 200) {
        platform::DebugLog::Write(QStringLiteral("[tavrin.Configuration] configuration not read: HTTP status ")
                                  + QString::number(status));
        return;
    }
    if (!DaemonNetwork::IsValidUtf8(body)) {
        platform::DebugLog::Write(DaemonReply::kInvalidUtf8Message + QStringLiteral(" Error: ")
                                  + QString::number(DaemonReply::kInvalidUtf8Error));
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject()) {
        platform::DebugLog::Write(QStringLiteral("[tavrin.Configuration] configuration not read: not a JSON object"));
        return;
    }
    const QJsonObject object = document.object();

    // Without its folders or devices the answer would make the next post delete them all.
    if (!object.contains(QLatin1String("folders"))) {
        platform::DebugLog::Write(kNoFoldersLS());
        return;
    }
    if (!object.contains(QLatin1String("devices"))) {
        platform::DebugLog::Write(kNoDevicesLS());
        return;
    }
    if (!object.contains(QLatin1String("gui"))) {
        platform::DebugLog::Write(kNoGuiLS());
        return;
    }
    if (!object.contains(QLatin1String("options"))) {
        platform::DebugLog::Write(kNoOptionsLS());
        return;
    }
    if (!object.contains(QLatin1String("ignoredDevices")))
        platform::DebugLog::Write(kNoIgnoredDevicesLS());
    if (!object.contains(QLatin1String("ignoredFolders")))
        platform::DebugLog::Write(kNoIgnoredFoldersLS());

    // Edits made since the daemon's configuration was last read, not yet taken by it.
    const bool edited = mconfigLoaded && GetJson() != mBase;
    const QJsonObject mine = edited ? GetJson() : QJsonObject();
    TakeOver(object);
    const QJsonObject theirs = GetJson();
    if (edited) {
        // Carried onto what the daemon holds now, so nothing another client changed is undone.
        const QJsonObject merged = ConfigurationMerge::Merge(mBase, mine, theirs);
        if (merged != theirs)
            TakeOver(merged);
    }
    mBase = theirs;
    mconfigLoaded = true;
    if (mFetchGeneration == mStaleGeneration)
        mStale = false;
    mPostFailureTold = false;
    mFetchRetries = 0;
    mFetchRetryTimer->stop();
    NotifyObservers(GetDict());
}

void Configuration::TakeOver(const QJsonObject& object)
{
    Model model;
    if (object.contains(QLatin1String("version"))) {
        const QJsonValue value = object.value(QLatin1String("version"));
        if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
            throw RuntimeException(QStringLiteral("\"version\" is not an integer"));
        model.version = value.toInteger();
    }
    auto arrayOf = [&object](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isArray())
            throw RuntimeException(QStringLiteral("\"%1\" is not a list").arg(QLatin1String(key)));
        return value.toArray();
    };
    auto objectOf = [&object](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (!value.isObject())
            throw RuntimeException(QStringLiteral("\"%1\" is not an object").arg(QLatin1String(key)));
        return value.toObject();
    };
    model.unmodelled = JsonFields::Others(object, {QStringLiteral("version"), QStringLiteral("folders"),
                                                   QStringLiteral("devices"), QStringLiteral("gui"),
                                                   QStringLiteral("options"), QStringLiteral("ignoredDevices"),
                                                   QStringLiteral("ignoredFolders")});
    AppendFolders(model, arrayOf("folders"));
    AppendDevices(model, arrayOf("devices"));
    AppendGui(model, objectOf("gui"));
    AppendOptions(model, objectOf("options"));
    if (object.contains(QLatin1String("ignoredDevices")))
        AppendIgnoredDevices(model, arrayOf("ignoredDevices"));
    if (object.contains(QLatin1String("ignoredFolders")))
        AppendIgnoredFolders(model, arrayOf("ignoredFolders"));

    // Complete: the fresh model and fresh lookup tables replace the old ones whole.
    version = model.version;
    folders = std::move(model.folders);
    devices = std::move(model.devices);
    gui = std::move(model.gui);
    options = std::move(model.options);
    ignoredDevices = std::move(model.ignoredDevices);
    ignoredFolders = std::move(model.ignoredFolders);
    unmodelled = std::move(model.unmodelled);
    foldersLookupDict.clear();
    for (const FolderPtr& folder : std::as_const(folders))
        foldersLookupDict.insert(Key(folder->id), folder);
    devicesLookupDict.clear();
    // The partner device that AppendDevices may add is not filed: it is not the daemon's own.
    for (qsizetype i = 0; i < devices.size() - (model.partnerAppended ? 1 : 0); ++i)
        devicesLookupDict.insert(DeviceKey(devices[i]->deviceID), devices[i]);
    ignoredDevicesLookupDict.clear();
    for (const QString& id : std::as_const(ignoredDevices))
        ignoredDevicesLookupDict.insert(DeviceKey(id), true);
    ignoredFoldersLookupDict.clear();
    for (const QString& id : std::as_const(ignoredFolders))
        ignoredFoldersLookupDict.insert(Key(id), true);
}

void Configuration::AppendFolders(Model& model, const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            throw RuntimeException(QStringLiteral("a folder is not an object"));
        model.folders.append(std::make_shared<Folder>(value.toObject()));
    }
}

void Configuration::AppendDevices(Model& model, const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            throw RuntimeException(QStringLiteral("a device is not an object"));
        model.devices.append(std::make_shared<Device>(value.toObject()));
    }
    // A daemon that knows only this device gets the partner device beside it. A copy, so edits of
    // the model never change the start-up's record; never one without a valid ID.
    if (model.devices.size() == 1 && App::initialDevice && IsDeviceId(App::initialDevice->deviceID)
        && DeviceKey(model.devices.first()->deviceID) != DeviceKey(App::initialDevice->deviceID)) {
        model.devices.append(std::make_shared<Device>(*App::initialDevice));
        model.partnerAppended = true;
    }
}

void Configuration::AppendGui(Model& model, const QJsonObject& object)
{
    model.gui = std::make_shared<Gui>(object);
}

void Configuration::AppendOptions(Model& model, const QJsonObject& object)
{
    model.options = std::make_shared<Options>(object);
}

void Configuration::AppendIgnoredDevices(Model& model, const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        if (!value.isString())
            throw RuntimeException(QStringLiteral("an ignored device ID is not text"));
        model.ignoredDevices.append(value.toString());
    }
}

void Configuration::AppendIgnoredFolders(Model& model, const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        if (!value.isString())
            throw RuntimeException(QStringLiteral("an ignored folder ID is not text"));
        model.ignoredFolders.append(value.toString());
    }
}

// ---- post and publish --------------------------------------------------------------------------

void Configuration::ParsePostRequest(int status, const QByteArray& body)
{
    Q_UNUSED(body);
    App::tracelog(TraceName(QStringLiteral("ParsePostRequest")));
    if (status != 200) {
        App::tracelog(TraceName(QStringLiteral("ParsePostRequest status = ")) + QString::number(status));
        // The daemon did not take the change: show its configuration again rather than ours.
        PostFailed();
        return;
    }
    // What the daemon holds now; later edits are carried onto it.
    mBase = mPosted;
    mInSyncCount = 0;
    mRetryTimer->stop();
    ConfigurationSync::GetInstance()->RequestInsync();
}

QJsonObject Configuration::GetJson() const
{
    if (!gui || !options)
        throw NilObjectException(QStringLiteral("No configuration has been fetched yet"));
    QJsonArray folderList;
    for (const FolderPtr& folder : folders)
        folderList.append(folder->GetDict());
    QJsonArray deviceList;
    for (const DevicePtr& device : devices)
        deviceList.append(device->GetDict());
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
    // The same dictionary as GetJson().toVariantMap(), made from the records directly: the
    // conversion through JSON cost most of a large configuration's publishing.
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
    for (const EventItemPtr& event : events) {
        // Unknown event types read as type 0 too: a saved configuration carries its folders.
        if (!event || event->type != ConfigSaved || !event->DataContains(QLatin1String("folders")))
            continue;
        if (mOwnSaves > 0) {
            --mOwnSaves;
            continue;
        }
        MarkStale(QStringLiteral("another client changed the configuration"));
        if (state == 0 && mconfigLoaded && !mFetchRetryTimer->isActive())
            RequestConfiguration();
    }
}

// ---- queries -----------------------------------------------------------------------------------

Configuration::DevicePtr Configuration::GetDeviceByID(const QString& deviceID) const
{
    return devicesLookupDict.value(DeviceKey(deviceID));
}

QString Configuration::GetDeviceNameForID(const QString& deviceID) const
{
    const DevicePtr device = GetDeviceByID(deviceID);
    return device ? device->name : QString();
}

bool Configuration::HasDeviceWithID(const QString& deviceID) const
{
    return devicesLookupDict.contains(DeviceKey(deviceID));
}

Configuration::FolderPtr Configuration::GetFolderByID(const QString& folderID) const
{
    return foldersLookupDict.value(Key(folderID));
}

bool Configuration::HasFolderWithID(const QString& folderID) const
{
    return foldersLookupDict.contains(Key(folderID));
}

QString Configuration::GetFoldersText() const
{
    QString text;
    for (const FolderPtr& folder : folders)
        text += folder->GetText() + CR();
    return text;
}

bool Configuration::OtherFoldersUseThisPath(const QString& folderID, const QString& path) const
{
    for (const FolderPtr& folder : folders) {
        if (folder->path.compare(path, kPathCase) == 0 && Key(folder->id) != Key(folderID))
            return true;
    }
    return false;
}

bool Configuration::HasFolderWithLabelContaining(const QString& text) const
{
    for (const FolderPtr& folder : folders) {
        if (folder->label.contains(text, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// ---- ignored devices and folders ---------------------------------------------------------------

bool Configuration::DeviceIsIgnored(const QString& deviceID) const
{
    return ignoredDevicesLookupDict.contains(DeviceKey(deviceID));
}

bool Configuration::FolderIsIgnored(const QString& folderID) const
{
    return ignoredFoldersLookupDict.contains(Key(folderID));
}

void Configuration::IgnoreDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("IgnoreDevice")))
        return;
    if (DeviceIsIgnored(deviceID))
        return;
    ignoredDevicesLookupDict.insert(DeviceKey(deviceID), true);
    ignoredDevices.append(deviceID);
    ForceNotifyObservers();
    PostConfiguration();
}

void Configuration::IgnoreFolder(const QString& folderID)
{
    if (!EditAllowed(QStringLiteral("IgnoreFolder")))
        return;
    if (FolderIsIgnored(folderID))
        return;
    ignoredFoldersLookupDict.insert(Key(folderID), true);
    ignoredFolders.append(folderID);
    ForceNotifyObservers();
    PostConfiguration();
}

static void RemoveFirstMatch(QStringList& list, const QString& id, bool deviceIDs = false)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (deviceIDs ? SameDeviceId(list[i], id) : list[i].compare(id, Qt::CaseInsensitive) == 0) {
            list.removeAt(i);
            return;
        }
    }
}

void Configuration::UnIgnoreDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("UnIgnoreDevice")))
        return;
    if (!DeviceIsIgnored(deviceID))
        return;
    ignoredDevicesLookupDict.remove(DeviceKey(deviceID));
    RemoveFirstMatch(ignoredDevices, deviceID, true);
}

void Configuration::UnIgnoreFolder(const QString& folderID)
{
    if (!EditAllowed(QStringLiteral("UnIgnoreFolder")))
        return;
    if (!FolderIsIgnored(folderID))
        return;
    ignoredFoldersLookupDict.remove(Key(folderID));
    RemoveFirstMatch(ignoredFolders, folderID);
}

void Configuration::AddIgnoredDevices(const QStringList& deviceIDs)
{
    if (!EditAllowed(QStringLiteral("AddIgnoredDevices")))
        return;
    for (const QString& id : deviceIDs) {
        if (!DeviceIsIgnored(id))
            IgnoreDevice(id);
    }
}

void Configuration::AddIgnoredFolders(const QStringList& folderIDs)
{
    if (!EditAllowed(QStringLiteral("AddIgnoredFolders")))
        return;
    for (const QString& id : folderIDs) {
        if (!FolderIsIgnored(id))
            IgnoreFolder(id);
    }
}

// ---- folder edits ------------------------------------------------------------------------------

static void RequireNewFolderID(const Configuration& config, const QString& folderID)
{
    if (folderID.isEmpty())
        throw RuntimeException(QStringLiteral("A folder needs an ID"));
    if (config.HasFolderWithID(folderID))
        throw RuntimeException(QStringLiteral("A folder with the ID \"%1\" is already configured").arg(folderID));
}

void Configuration::InsertFolder(const FolderPtr& folder, bool post)
{
    if (!folder)
        throw NilObjectException(QStringLiteral("No folder to add"));
    RequireNewFolderID(*this, folder->id);
    // A folder the application adds is its own: nothing of the daemon's goes with it.
    folder->DropUnmodelled();
    folder->SetIconStandard();
    folder->writeIgnoredFilesList();
    folders.append(folder);
    foldersLookupDict.insert(Key(folder->id), folder);
    ForceNotifyObservers();
    if (post)
        PostConfiguration();
}

bool Configuration::AddNewFolder(const QJsonObject& entry)
{
    if (!EditAllowed(QStringLiteral("AddNewFolder")))
        return false;
    RequireNewFolderID(*this, entry.value(QLatin1String("id")).toString());
    InsertFolder(std::make_shared<Folder>(entry), true);
    return true;
}

bool Configuration::AddNewFolder(const FolderPtr& folder)
{
    if (!EditAllowed(QStringLiteral("AddNewFolder")))
        return false;
    InsertFolder(folder, true);
    return true;
}

void Configuration::AddNewFolderSilent(const FolderPtr& folder)
{
    // The partner set-up has written it to config.xml; the daemon reads it at its next start and
    // adds members of its own. Only the daemon's record of it is ever posted: it is read first.
    App::tracelog(TraceName(QStringLiteral("AddNewFolderSilent: ")) + (folder ? folder->id : QString())
                  + QStringLiteral(" is read from the daemon once it has loaded it"));
    if (mconfigLoaded)
        MarkStale(QStringLiteral("config.xml was written"));
}

void Configuration::AddNewFolderSilent(const QJsonObject& entry)
{
    if (!EditAllowed(QStringLiteral("AddNewFolderSilent")))
        return;
    RequireNewFolderID(*this, entry.value(QLatin1String("id")).toString());
    InsertFolder(std::make_shared<Folder>(entry), false);
}

void Configuration::ReplaceFolder(const QJsonObject& entry)
{
    if (!EditAllowed(QStringLiteral("ReplaceFolder")))
        return;
    const FolderPtr replacement = Folder::MakeFolderFromDictionary(entry);
    replacement->DropUnmodelled();
    for (qsizetype i = 0; i < folders.size(); ++i) {
        if (Key(folders[i]->id) != Key(replacement->id))
            continue;
        // What the daemon holds beyond the edit window's fields stays as it was.
        replacement->CarryUnmodelledFrom(*folders[i]);
        folders[i] = replacement;
        // The lookup must hand out the record that is published and posted from now on.
        foldersLookupDict.insert(Key(replacement->id), replacement);
        replacement->SetIconStandard();
        replacement->writeIgnoredFilesList();
        return;
    }
}

void Configuration::DeleteFolder(const QString& folderID)
{
    if (!EditAllowed(QStringLiteral("DeleteFolder")))
        return;
    QString sharedPath;
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const FolderPtr folder = folders[i];
        if (Key(folder->id) != Key(folderID))
            continue;
        if (OtherFoldersUseThisPath(folder->id, folder->path)) {
            sharedPath = folder->path;
        } else {
            folder->RemoveCustomIcon();
            folder->removeIgnoredFilesList();
        }
        folders.removeAt(i);
        foldersLookupDict.remove(Key(folder->id));
        break;
    }
    ForceNotifyObservers();
    PostConfiguration();
    if (!sharedPath.isEmpty()) {
        // The daemon removes the marker of a folder it drops; the other folder on this path still
        // needs it.
        QTimer::singleShot(kMarkerRecreateDelayMs, Qt::PreciseTimer, QCoreApplication::instance(), [sharedPath] {
            try {
                Folder::createTqFolderFile(sharedPath);
            } catch (const std::exception& e) {
                App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what()) + QStringLiteral(" in ")
                              + TraceName(QStringLiteral("DeleteFolder")));
            }
        });
    }
}

bool Configuration::SetFolderPause(const QString& folderID, bool paused)
{
    if (!EditAllowed(QStringLiteral("SetFolderPause")))
        return false;
    const FolderPtr folder = GetFolderByID(folderID);
    if (!folder)
        return true;
    folder->paused = paused;
    PostConfiguration();
    return true;
}

void Configuration::AddtqignoreToAllFolders()
{
    for (const FolderPtr& folder : std::as_const(folders))
        folder->writeIgnoredFilesList();
}

void Configuration::RemovetqignoreFromAllFolders()
{
    for (const FolderPtr& folder : std::as_const(folders))
        folder->removeIgnoredFilesList();
}

// ---- device edits ------------------------------------------------------------------------------

void Configuration::RequireNewDeviceID(const QString& deviceID) const
{
    if (!IsDeviceId(deviceID))
        throw RuntimeException(QStringLiteral("\"%1\" is not a valid device ID").arg(deviceID));
    for (const DevicePtr& device : devices) {
        if (DeviceKey(device->deviceID) == DeviceKey(deviceID))
            throw RuntimeException(QStringLiteral("A device with the ID \"%1\" is already configured").arg(deviceID));
    }
    if (HasDeviceWithID(deviceID))
        throw RuntimeException(QStringLiteral("A device with the ID \"%1\" is already configured").arg(deviceID));
}

void Configuration::InsertDevice(const QString& typedID, const QString& name, const QStringList& folderIDs, bool post)
{
    RequireNewDeviceID(typedID);
    // Written as the daemon keeps it, so the next read finds the same text.
    const QString deviceID = CanonicalDeviceId(typedID).isEmpty() ? typedID : CanonicalDeviceId(typedID);
    const DevicePtr device = std::make_shared<Device>(deviceID, name);
    devicesLookupDict.insert(DeviceKey(deviceID), device);
    devices.append(device);
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->AddDevice(deviceID, QString());
    }
    ForceNotifyObservers();
    if (post)
        PostConfiguration();
}

bool Configuration::AddNewDevice(const QString& deviceID, const QString& name, const QStringList& folderIDs)
{
    if (!EditAllowed(QStringLiteral("AddNewDevice")))
        return false;
    InsertDevice(deviceID, name, folderIDs, true);
    return true;
}

void Configuration::AddNewDeviceSilent(const QString& deviceID, const QString& name, const QStringList& folderIDs)
{
    if (!EditAllowed(QStringLiteral("AddNewDeviceSilent")))
        return;
    InsertDevice(deviceID, name, folderIDs, false);
}

bool Configuration::DeleteDevice(const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("DeleteDevice")))
        return false;
    for (const FolderPtr& folder : std::as_const(folders)) {
        // A folder may list a device twice; none of its entries may stay.
        for (qsizetype before = folder->devices.size(); before > 0; before = folder->devices.size()) {
            folder->RemoveDevice(deviceID);
            if (folder->devices.size() == before)
                break;
        }
    }
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (DeviceKey(devices[i]->deviceID) == DeviceKey(deviceID)) {
            devices.removeAt(i);
            break;
        }
    }
    devicesLookupDict.remove(DeviceKey(deviceID));
    ForceNotifyObservers();
    PostConfiguration();
    return true;
}

void Configuration::AddDeviceToFolders(const QStringList& folderIDs, const QString& deviceID, const QString& introducer)
{
    if (!EditAllowed(QStringLiteral("AddDeviceToFolders")))
        return;
    if (!IsDeviceId(deviceID))
        throw RuntimeException(QStringLiteral("\"%1\" is not a valid device ID").arg(deviceID));
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->AddDevice(deviceID, introducer);
    }
}

void Configuration::RemoveDeviceFromFolders(const QStringList& folderIDs, const QString& deviceID)
{
    if (!EditAllowed(QStringLiteral("RemoveDeviceFromFolders")))
        return;
    for (const QString& folderID : folderIDs) {
        if (const FolderPtr folder = GetFolderByID(folderID))
            folder->RemoveDevice(deviceID);
    }
}

void Configuration::UpdateDeviceID(const QString& oldID, const QString& newID)
{
    if (!EditAllowed(QStringLiteral("UpdateDeviceID")))
        return;
    const auto matches = [&oldID](const DevicePtr& device) { return DeviceKey(device->deviceID) == DeviceKey(oldID); };
    if (std::none_of(devices.cbegin(), devices.cend(), matches))
        return;
    if (DeviceKey(oldID) != DeviceKey(newID))
        RequireNewDeviceID(newID);
    for (const DevicePtr& device : std::as_const(devices)) {
        if (matches(device))
            device->deviceID = newID;
    }
    // The lookup and every folder's share follow the device to its new ID.
    if (const DevicePtr filed = devicesLookupDict.take(DeviceKey(oldID)))
        devicesLookupDict.insert(DeviceKey(newID), filed);
    for (const FolderPtr& folder : std::as_const(folders)) {
        for (auto& share : folder->devices) {
            if (DeviceKey(share.deviceID) == DeviceKey(oldID))
                share.deviceID = newID;
        }
    }
}

void Configuration::UpdateDeviceName(const QString& deviceID, const QString& name)
{
    if (!EditAllowed(QStringLiteral("UpdateDeviceName")))
        return;
    for (const DevicePtr& device : std::as_const(devices)) {
        if (DeviceKey(device->deviceID) == DeviceKey(deviceID))
            device->name = name;
    }
}

void Configuration::SetDeviceNameForID(const QString& deviceID, const QString& name)
{
    if (!EditAllowed(QStringLiteral("SetDeviceNameForID")))
        return;
    if (const DevicePtr device = GetDeviceByID(deviceID))
        device->name = name;
}

} // namespace tavrin
