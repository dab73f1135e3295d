// The configuration client's reading of a fetched configuration into its records.
#include "config/client/Configuration.h"

#include "base/App.h"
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
#include "daemonclient/DaemonNetwork.h"
#include "platform/DebugLog.h"
#include "widgetkit/MessageBoxes.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
namespace tavrin {

// Loads a configuration from JSON into the client's records, be it the daemon's answer or a merge
// of that answer with local edits. ParseGetRequest vets the answer, compares the model with mBase
// to find edits, loads the answer with TakeOver and, if there were edits, merges them in and loads
// the result. TakeOver lets the Append methods fill a local Model and only then moves it into the
// members, so malformed JSON throws while the former records still stand. mBase ends as the
// daemon's state without the edits, so a later read can still recognise them.
struct Configuration::Model {
    qint64 version = 22;
    QList<FolderPtr> folders;
    QList<DevicePtr> devices;
    std::shared_ptr<Gui> gui;
    std::shared_ptr<Options> options;
    QStringList ignoredDevices;
    QStringList ignoredFolders;
    QJsonObject unmodelled;
    // Raw entries that got no record: those past the cap and also those whose text was too long.
    QJsonArray foldersBeyondCap;
    QJsonArray devicesBeyondCap;
    bool partnerAppended = false;
};

// ---- fetch -------------------------------------------------------------------------------------

void Configuration::ParseGetRequest(int status, const QByteArray& body)
{
    App::tracelog(TraceName(QStringLiteral("ParseGetRequest")));
    // Each rejection from here to the key checks logs and returns before a member changes, so the
    // last configuration stays in use and mReadGood is not raised.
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
    // A body that fails to parse gives a null document, so this one test covers broken JSON as
    // well as a top-level list.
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
    // TakeOver would throw on a missing "gui" or "options"; testing here turns that into a log
    // entry and a plain return.
    if (!object.contains(QLatin1String("gui"))) {
        platform::DebugLog::Write(kNoGuiLS());
        return;
    }
    if (!object.contains(QLatin1String("options"))) {
        platform::DebugLog::Write(kNoOptionsLS());
        return;
    }
    // The ignored lists may be missing: TakeOver then skips them and the fresh Model leaves them
    // empty.
    if (!object.contains(QLatin1String("ignoredDevices")))
        platform::DebugLog::Write(kNoIgnoredDevicesLS());
    if (!object.contains(QLatin1String("ignoredFolders")))
        platform::DebugLog::Write(kNoIgnoredFoldersLS());

    // Edits made since the daemon's configuration was last read, not yet taken by it (silent
    // edits leave no pending post behind, so only the model itself tells).
    QJsonObject mine = mconfigLoaded ? GetJson() : QJsonObject();
    // Edits set aside while the daemon was being started go with those made since.
    if (!mAside.isEmpty())
        mine = ConfigurationMerge::Merge(mBase, mine, mAside);
    // Before the first load there is no base to compare with, so nothing counts as an edit.
    const bool edited = mconfigLoaded && mine != mBase;
    // Must come before mAside is cleared and mBase replaced: if the answer is malformed this
    // throws, and the edits set aside are still there for the next read.
    TakeOver(object, true);
    mAside = QJsonObject();
    // Taken from GetJson, not from the raw answer, so that the later test of mine against mBase
    // compares two results of the same function.
    const QJsonObject theirs = GetJson();
    if (edited) {
        // Carried onto what the daemon holds now, so nothing another client changed is undone;
        // what it removed stays removed.
        QList<ConfigurationMerge::Removed> removed;
        // mBase is still the former read here, which the three-way merge needs. For a plain value
        // with base A: mine B and theirs A gives B, mine A and theirs C gives C, and mine B with
        // theirs C gives B.
        const QJsonObject merged = ConfigurationMerge::Merge(mBase, mine, theirs, &removed);
        if (merged != theirs)
            TakeOver(merged, false);
        TellRemovedElsewhere(removed);
    }
    // The daemon's state, not the merged one: with merged stored here, an edit not yet posted
    // would equal the base at the next read and be lost.
    mBase = theirs;
    mReadCovers = mGetSentAt;
    mconfigLoaded = true;
    // A read of an older generation than the last stale mark leaves mStale set, and ReadDone then
    // sends another read if an edit is waiting.
    if (mFetchGeneration == mStaleGeneration)
        mStale = false;
    mReadGood = true;
    mFetchRetries = 0;
    // ReadDone sends a waiting edit's next read only while this timer is idle, so a retry left
    // running would hold that read back.
    mFetchRetryTimer->stop();
    // Told once, after both loads, so observers never see the state between them in which the
    // local edits are missing.
    NotifyObservers(GetDict());
    if (mUnknownOutcome)
        SettleUnknownPost(theirs);
}

void Configuration::TellRemovedElsewhere(const QList<ConfigurationMerge::Removed>& removed)
{
    if (removed.isEmpty())
        return;
    QStringList lines;
    for (const ConfigurationMerge::Removed& entry : removed) {
        const bool folder = entry.kind == ConfigurationMerge::Removed::Kind::Folder;
        App::tracelog(TraceName(QStringLiteral("a change to %1 %2 not made: removed by another client"))
                          .arg(folder ? QStringLiteral("folder") : QStringLiteral("device"), entry.id));
        // The name falls back to the ID in the merge when neither copy of the entry has one, so
        // the line always names something.
        lines << (folder ? kFolderRemovedElsewhereLS() : kDeviceRemovedElsewhereLS()).arg(OutsideText::Line(entry.name));
    }
    // One box for the edit; not from inside the reply handler, as the box waits for the user.
    const QString message = lines.join(QLatin1Char('\n'));
    // The message is captured by value because this function has returned when the timer fires;
    // with this as context, Qt drops the call if the object is gone by then.
    QTimer::singleShot(0, this, [this, message] {
        Guarded(QStringLiteral("TellRemovedElsewhere"), [&message] {
            MessageBoxes::ShowAlertOfKind(QStringLiteral("tavrin.Configuration.removedElsewhere"), AlertType::Warning,
                                          message);
        });
    });
}

// daemonsOwn is true only for the daemon's own answer, where a partner device may be added. It is
// false for a merge result or for mBase, which are loaded as they stand.
void Configuration::TakeOver(const QJsonObject& object, bool daemonsOwn)
{
    Model model;
    if (object.contains(QLatin1String("version"))) {
        const QJsonValue value = object.value(QLatin1String("version"));
        // toInteger gives 0 for a number that is not whole, so 22.5 is compared with 0 and
        // refused, while 22.0 passes as 22.
        if (!value.isDouble() || value.toDouble() != double(value.toInteger()))
            throw RuntimeException(QStringLiteral("\"version\" is not an integer"));
        model.version = value.toInteger();
    }
    // A key that is present but null passes the contains checks in ParseGetRequest and is stopped
    // here.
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
    // A key that gets a record of its own must be listed here too, or it would be held both there
    // and among the unmodelled ones.
    model.unmodelled = JsonFields::Others(object, {QStringLiteral("version"), QStringLiteral("folders"),
                                                   QStringLiteral("devices"), QStringLiteral("gui"),
                                                   QStringLiteral("options"), QStringLiteral("ignoredDevices"),
                                                   QStringLiteral("ignoredFolders")});
    AppendFolders(model, arrayOf("folders"));
    AppendDevices(model, arrayOf("devices"), daemonsOwn);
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
    mFoldersBeyondCap = std::move(model.foldersBeyondCap);
    mDevicesBeyondCap = std::move(model.devicesBeyondCap);
    if (!mFoldersBeyondCap.isEmpty())
        TellCapReached(mFolderCapTold, QStringLiteral("folders"), folders.size() + mFoldersBeyondCap.size(),
                       kMostFoldersModelled);
    if (!mDevicesBeyondCap.isEmpty())
        TellCapReached(mDeviceCapTold, QStringLiteral("devices"), devices.size() + mDevicesBeyondCap.size(),
                       kMostDevicesModelled);
    // Each load makes new record objects, so an entry left from before would hand out a record
    // that is no longer in the list.
    foldersLookupDict.clear();
    for (const FolderPtr& folder : std::as_const(folders))
        foldersLookupDict.insert(folder->id, folder);
    devicesLookupDict.clear();
    // The partner device that AppendDevices adds is not filed: it is not the daemon's own. A model
    // built from our own copy still holds it unfiled until the daemon has been read again.
    QString unfiled = model.partnerAppended ? DeviceIDKey(devices.last()->deviceID) : QString();
    if (!daemonsOwn)
        unfiled = mUnfiledPartner;
    for (const DevicePtr& device : std::as_const(devices)) {
        const QString key = DeviceIDKey(device->deviceID);
        if (key != unfiled)
            devicesLookupDict.insert(key, device);
    }
    // Remembered for the merge pass, where partnerAppended stays false. Say the daemon lists only
    // A and the partner is B: the first pass files A and stores B's key, and the merge pass reads
    // that key and leaves B unfiled. Once the daemon lists A and B itself, nothing is appended and
    // both are filed.
    mUnfiledPartner = unfiled;
    // Device IDs are filed under DeviceIDKey, folder IDs under their exact text; a lookup has to
    // use the same form.
    ignoredDevicesLookupDict.clear();
    for (const QString& id : std::as_const(ignoredDevices))
        ignoredDevicesLookupDict.insert(DeviceIDKey(id), true);
    ignoredFoldersLookupDict.clear();
    for (const QString& id : std::as_const(ignoredFolders))
        ignoredFoldersLookupDict.insert(id, true);
}

void Configuration::AppendFolders(Model& model, const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            throw RuntimeException(QStringLiteral("a folder is not an object"));
        // The cap counts modelled folders only. With a cap of 3 and the second of four folders too
        // long, the first, third and fourth get records and the second is kept raw. The loop goes
        // on past the cap because the remaining entries must be kept as well.
        if (model.folders.size() >= kMostFoldersModelled) {
            model.foldersBeyondCap.append(value);
            continue;
        }
        try {
            // The constructor throws before append runs, so a refused folder leaves no half-made
            // record. Other exceptions pass through and end the whole load.
            model.folders.append(std::make_shared<Folder>(value.toObject()));
        } catch (const TextTooLongException& e) {
            // Kept as it came and posted back so, like the folders beyond the cap; never shown.
            TellTextTooLong(QStringLiteral("folder"), value.toObject().value(QLatin1String("id")), e);
            model.foldersBeyondCap.append(value);
        }
    }
}

// With daemonsOwn false no partner is added, so one the user has deleted is not put back when the
// merged configuration is loaded.
void Configuration::AppendDevices(Model& model, const QJsonArray& list, bool daemonsOwn)
{
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            throw RuntimeException(QStringLiteral("a device is not an object"));
        if (model.devices.size() >= kMostDevicesModelled) {
            model.devicesBeyondCap.append(value);
            continue;
        }
        try {
            model.devices.append(std::make_shared<Device>(value.toObject()));
        } catch (const TextTooLongException& e) {
            TellTextTooLong(QStringLiteral("device"), value.toObject().value(QLatin1String("deviceID")), e);
            model.devicesBeyondCap.append(value);
        }
    }
    // A daemon that knows only this device gets the partner device beside it. A copy, so edits of
    // the model never change the start-up's record; never one without a valid ID.
    if (daemonsOwn && model.devices.size() == 1 && App::initialDevice && IsDeviceID(App::initialDevice->deviceID)
        && DeviceIDKey(model.devices.first()->deviceID) != DeviceIDKey(App::initialDevice->deviceID)) {
        model.devices.append(std::make_shared<Device>(*App::initialDevice));
        // TakeOver finds the partner through devices.last(), so nothing may be appended after it.
        model.partnerAppended = true;
    }
}

void Configuration::TellCapReached(bool& told, const QString& what, qsizetype count, int cap)
{
    // told refers to the caller's member flag; exchange sets it and returns its former value, so
    // only the first call gets past this line.
    if (std::exchange(told, true))
        return;
    App::tracelog(TraceName(QStringLiteral("the daemon has %1 %2; the first %3 are shown, the others kept as they are")
                                .arg(count)
                                .arg(what)
                                .arg(cap)));
}

void Configuration::TellTextTooLong(const QString& what, const QJsonValue& id, const TextTooLongException& e)
{
    // Once for each entry while it lasts, not at every read. Its ID may be the long text itself.
    const QString key = what + QLatin1Char(' ') + id.toString().left(200);
    // The key starts with the kind, so a folder and a device with the same ID are each told. IDs
    // alike in their first 200 characters count as one.
    if (mTextTooLongTold.contains(key))
        return;
    mTextTooLongTold.insert(key);
    // The arg call with several strings fills all places in one pass, so an ID containing "%3" is
    // not mistaken for a place to fill.
    App::tracelog(TraceName(QStringLiteral("the %1 %2 is not shown and is kept as it is: %3"))
                      .arg(what, OutsideText::Line(id.toString(), 80), e.Message()));
}

// Nothing is caught here, unlike for folders and devices: there is no list to set a refused record
// aside in, so an exception ends the load.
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
    // One entry of the wrong type refuses the whole configuration; skipping it would silently
    // shorten the list held here.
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
        // Order, spelling and duplicates stay as sent; only the lookup table built later folds
        // duplicates together.
        model.ignoredFolders.append(value.toString());
    }
}

} // namespace tavrin
