/*
 * Holds the state behind a file-sync daemon's REST answers and turns changes of that state into
 * entries of the event log. loadConfiguration has to succeed first, settleGuiPort follows once the
 * listener's port is known, and beginRun then clears the runtime state and announces the folders.
 * The configuration is the source for the rest: syncRuntimeWithConfig fits the folder figures, the
 * connection samples and the rejected requests to it after a load, a start or a post. Setters such
 * as setFolderState, setPaused and setConnected log an event when something really changes, while
 * the Json methods build their answers from the same maps without changing them.
 */
#include "DaemonModel.h"

#include "Version.h"

#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostInfo>
#include <QRandomGenerator>
#include <QSysInfo>

namespace {

// The identity has a file of its own beside the configuration, so this device stays the same one
// when config.xml is deleted or written anew.
QString idFile(const QString& home)
{
    return QDir(home).filePath(QStringLiteral("device-id"));
}

QString nowText()
{
    return EventLog::TimeText(EventLog::Now());
}

// Expands a lone "~" or a leading "~/" and nothing else: with the home /home/u, "~/Music" becomes
// /home/u/Music, while "~bob/Music" and "/data/~" stay as they are.
QString expandTilde(QString path)
{
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path.replace(0, 1, QDir::homePath());
    return path;
}

} // namespace

DaemonModel::DaemonModel(const QString& home, QObject* parent)
    : QObject(parent)
    , mHome(home)
    , mConfig(home)
    , mEvents(1000, this)
{
}

// Takes one of two ways, a fresh configuration or the existing file, and joins them for the ID
// check, the identity file and the save. A requestedPort of 0 means that no port is known yet.
// False comes back when the file cannot be loaded, a device ID is invalid or the save fails.
bool DaemonModel::loadConfiguration(quint16 requestedPort, QString* errorText)
{
    bool changed = false;
    QString storedID;
    // Trimming drops the line end that is written after the ID further down. An empty text counts
    // as no stored identity.
    storedID = QString::fromUtf8(tavrin::platform::RegularFile::Read(idFile(mHome)).bytes).trimmed();
    if (!mConfig.exists()) {
        mConfig.makeDefault(requestedPort, QSysInfo::machineHostName());
        // A missing config.xml must not change who this device is to its peers, so a stored
        // identity takes the place of the one in the fresh configuration.
        if (!storedID.isEmpty())
            mConfig.replaceOwnID(ConfigFile::CanonicalDeviceID(storedID));
        // Without a port yet, the file is first written once we listen (settleGuiPort), so no
        // reader ever finds a listener address without a usable port.
        changed = requestedPort != 0;
    } else {
        if (!mConfig.load(errorText))
            return false;
        QString id = storedID;
        // A stored identity wins over config.xml, whatever order its devices stand in.
        if (id.isEmpty()) {
            // No identity of our own yet: a written-by-hand config.xml names us in its first device.
            const QJsonArray devices = mConfig.json().value(QStringLiteral("devices")).toArray();
            id = devices.isEmpty() ? ConfigFile::GenerateDeviceID()
                                   : devices.first().toObject().value(QStringLiteral("deviceID")).toString();
        }
        // Only the canonical form of an ID is kept, whoever wrote config.xml.
        id = ConfigFile::CanonicalDeviceID(id);
        // Set before the device list is looked at, because the identity file and
        // syncRuntimeWithConfig below both take the ID from mConfig.
        mConfig.setMyID(id);
        // The object is a copy. The edits below take effect when setJson puts it back, which also
        // drops the kept text form.
        QJsonObject json = mConfig.json();
        if (ConfigFile::CanonicalizeDeviceIDs(json))
            changed = true;
        QJsonArray devices = json.value(QStringLiteral("devices")).toArray();
        bool ownListed = false;
        for (const auto& device : devices)
            ownListed = ownListed || device.toObject().value(QStringLiteral("deviceID")).toString() == id;
        // Our entry goes behind the devices already listed, so after this the first device need
        // not be us. The identity file written below is what tells the next start who we are.
        if (!ownListed) {
            devices.append(QJsonObject{{QStringLiteral("deviceID"), id},
                                       {QStringLiteral("name"), QSysInfo::machineHostName()},
                                       {QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")}},
                                       {QStringLiteral("compression"), QStringLiteral("metadata")},
                                       {QStringLiteral("introducer"), false},
                                       {QStringLiteral("paused"), false}});
            json.insert(QStringLiteral("devices"), devices);
            changed = true;
        }
        QJsonObject gui = json.value(QStringLiteral("gui")).toObject();
        // A key made here is saved with the configuration, so clients can go on using it after a
        // restart.
        if (gui.value(QStringLiteral("apiKey")).toString().isEmpty()) {
            gui.insert(QStringLiteral("apiKey"), ConfigFile::GenerateAPIKey());
            json.insert(QStringLiteral("gui"), gui);
            changed = true;
        }
        // A missing member and an empty object look the same here, since toObject gives an empty
        // object for both.
        if (json.value(QStringLiteral("options")).toObject().isEmpty()) {
            json.insert(QStringLiteral("options"), ConfigFile::DefaultOptions());
            changed = true;
        }
        // Filling in defaults does not set changed: on their own they are no reason to rewrite the
        // file, and reach it with the next save made for another cause.
        ConfigFile::FillDefaults(json);
        mConfig.setJson(json);
        // Comes after setJson, which would otherwise overwrite the port with the one read from the
        // file. With a requestedPort of 0 the file's port stands.
        if (requestedPort != 0 && mConfig.guiPort() != requestedPort) {
            mConfig.setGuiPort(requestedPort);
            changed = true;
        }
    }
    // Runs before anything is written, so a configuration with a bad ID leaves both files as they
    // were. CanonicalDeviceID returns an invalid text unchanged, so it still shows up here.
    const QString invalid = ConfigFile::FirstInvalidDeviceID(mConfig.json());
    if (!invalid.isEmpty()) {
        if (errorText)
            *errorText = QStringLiteral("invalid device ID %1").arg(invalid);
        return false;
    }
    {
        // Needed for the fresh configuration, which this method has not filled yet. A loaded one
        // passes through a second time.
        QJsonObject json = mConfig.json();
        ConfigFile::FillDefaults(json);
        mConfig.setJson(json);
    }
    {
        // On a first start the home directory may not exist, and the writes below need it. A
        // failure to store the identity is logged but does not stop the start, as the ID is held
        // in memory.
        QDir().mkpath(mHome);
        QString error;
        if (!tavrin::WholeFile::Write(idFile(mHome), mConfig.myID().toUtf8() + '\n', &error,
                                      ConfigFile::OwnerOnlyPermissions()))
            qWarning("%s", qPrintable(error));
    }
    if (changed && !saveConfig(errorText))
        return false;
    // The key in force is a copy. A post may change the configured key, but this one stays until
    // beginRun takes the new one over.
    mActiveApiKey = mConfig.apiKey();
    syncRuntimeWithConfig();
    return true;
}

// Takes the port the listener really got. After a load with port 0 and no config.xml, this is the
// first time the configuration is written; when the port already matches, nothing is written.
void DaemonModel::settleGuiPort(quint16 port)
{
    if (mConfig.guiPort() == port)
        return;
    mConfig.setGuiPort(port);
    QString ignored;
    saveConfig(&ignored);
}

// The event is logged after the write has succeeded, so whoever sees ConfigSaved can count on the
// file holding this configuration.
bool DaemonModel::saveConfig(QString* errorText)
{
    if (!mConfig.save(errorText))
        return false;
    // Like a real daemon's, the event carries the whole configuration, the listener's key and
    // password included: clients must never trace or store it whole.
    mEvents.append(QStringLiteral("ConfigSaved"), mConfig.json());
    return true;
}

void DaemonModel::beginRun()
{
    mEvents.reset();
    // A new run: no transfers in flight (folders are scanned again below), no connections yet,
    // no device paused.
    mFigures.clear();
    // Emptied before syncRuntimeWithConfig, which adds missing entries but leaves existing ones
    // alone. Without this, byte totals and connected flags of the previous run would live on.
    mConnections.clear();
    mPaused.clear();
    syncRuntimeWithConfig();
    mStartTime = EventLog::Now();
    // The run starts from the present configuration. From here on a post that changes gui or
    // options sets this to false, and posting the old values again does not set it back.
    mInSync = true;
    mActiveApiKey = mConfig.apiKey();
    mEvents.append(QStringLiteral("Starting"),
                   QJsonObject{{QStringLiteral("home"), mHome}, {QStringLiteral("myID"), myID()}});
    mEvents.append(QStringLiteral("StartupComplete"), QJsonObject{{QStringLiteral("myID"), myID()}});
    // Folders come after StartupComplete, in the order of the configuration, and are scanned one
    // after the other before this method returns.
    for (const auto& folder : folders())
        emitFolderStartEvents(folder.toObject());
}

// Takes the folder's entry, not its ID: looking each one up again would make a start with many
// folders take minutes.
void DaemonModel::emitFolderStartEvents(const QJsonObject& entry)
{
    const QString id = entry.value(QStringLiteral("id")).toString();
    // A paused folder is not scanned and gets no summary, so after a start its figures stay at
    // their initial values.
    if (entry.value(QStringLiteral("paused")).toBool()) {
        setFolderState(id, QStringLiteral("paused"));
        return;
    }
    // The order shapes what clients see: a change to scanning, a change to idle, then a summary.
    // The summary comes last so that it carries the new figures and the idle state.
    setFolderState(id, QStringLiteral("scanning"));
    scanFolder(entry);
    setFolderState(id, QStringLiteral("idle"));
    emitFolderSummary(id);
}

// Checks the post, merges it with the present configuration, saves the result and then brings the
// runtime state in line. The checks come before the first change, so a refused post has no effect.
// When false is returned, malformed tells the cause: true for a bad post, false for a file that
// could not be written.
bool DaemonModel::postConfiguration(const QJsonObject& posted, QString* errorText, bool* malformed)
{
    if (malformed)
        *malformed = false;
    auto fail = [errorText, malformed](const QString& text) {
        if (errorText)
            *errorText = text;
        if (malformed)
            *malformed = true;
        return false;
    };
    // A member of the wrong type has to be refused here, because toArray would turn it into an
    // empty list and the merge would then remove the folders or devices.
    for (const char* key : {"folders", "devices", "ignoredDevices", "ignoredFolders"})
        if (posted.contains(QLatin1String(key)) && !posted.value(QLatin1String(key)).isArray())
            return fail(QStringLiteral("%1: not a list").arg(QLatin1String(key)));
    for (const char* key : {"gui", "options"})
        if (posted.contains(QLatin1String(key)) && !posted.value(QLatin1String(key)).isObject())
            return fail(QStringLiteral("%1: not an object").arg(QLatin1String(key)));
    // Folder IDs are the keys of mFigures, and folder() stops at its first match, so two folders
    // with one ID could not be told apart.
    QSet<QString> seen;
    for (const auto& folder : posted.value(QStringLiteral("folders")).toArray()) {
        const QString id = folder.toObject().value(QStringLiteral("id")).toString();
        if (!folder.isObject() || id.isEmpty())
            return fail(QStringLiteral("folder has empty ID"));
        if (seen.contains(id))
            return fail(QStringLiteral("duplicate folder ID %1").arg(id));
        seen.insert(id);
    }
    for (const auto& device : posted.value(QStringLiteral("devices")).toArray())
        if (!device.isObject() || device.toObject().value(QStringLiteral("deviceID")).toString().isEmpty())
            return fail(QStringLiteral("device has empty ID"));
    // Checked on the post itself, before IDs are rewritten, so the error names the text the client
    // sent.
    const QString invalid = ConfigFile::FirstInvalidDeviceID(posted);
    if (!invalid.isEmpty())
        return fail(QStringLiteral("invalid device ID %1").arg(invalid));

    const QJsonObject previous = mConfig.json();
    // The merge starts from the present configuration, and the steps below decide member by member
    // what a post that leaves something out means.
    QJsonObject next = previous;
    next.insert(QStringLiteral("version"), posted.contains(QStringLiteral("version"))
                                               ? posted.value(QStringLiteral("version"))
                                               : previous.value(QStringLiteral("version")));
    // A list that is left out becomes empty, as toArray of a missing value is an empty array. A
    // post without folders therefore removes the folders.
    for (const char* key : {"folders", "devices", "ignoredDevices", "ignoredFolders"})
        next.insert(QLatin1String(key), posted.value(QLatin1String(key)).toArray());
    // Unlike the lists, gui and options keep their present value when left out. When posted, they
    // replace the old object whole and are not merged field by field.
    for (const char* key : {"gui", "options"})
        if (posted.contains(QLatin1String(key)))
            next.insert(QLatin1String(key), posted.value(QLatin1String(key)));
    // A daemon keeps an ID only in its canonical form, whatever form the post used.
    ConfigFile::CanonicalizeDeviceIDs(next);
    // The daemon always lists itself and never loses its key to a post that leaves it out.
    QJsonArray devices = next.value(QStringLiteral("devices")).toArray();
    // The comparison needs the canonical IDs made just above, since myID() is kept in that form
    // too.
    bool ownListed = false;
    for (const auto& device : devices)
        ownListed = ownListed || device.toObject().value(QStringLiteral("deviceID")).toString() == myID();
    if (!ownListed) {
        // The entry is taken from the previous configuration, so our name and settings survive. A
        // post listing just device B ends up as our entry followed by B.
        for (const auto& device : previous.value(QStringLiteral("devices")).toArray())
            if (device.toObject().value(QStringLiteral("deviceID")).toString() == myID())
                devices.prepend(device);
        next.insert(QStringLiteral("devices"), devices);
    }
    QJsonObject gui = next.value(QStringLiteral("gui")).toObject();
    // A posted gui replaces the old one whole, so one without a key would drop it. mConfig still
    // holds the previous configuration here and supplies the key.
    if (gui.value(QStringLiteral("apiKey")).toString().isEmpty()) {
        gui.insert(QStringLiteral("apiKey"), mConfig.apiKey());
        next.insert(QStringLiteral("gui"), gui);
    }
    // Other top-level members are the posted ones; what a post leaves out returns to its default.
    static const QStringList interpreted = {QStringLiteral("version"), QStringLiteral("folders"), QStringLiteral("devices"),
                                            QStringLiteral("gui"), QStringLiteral("options"),
                                            QStringLiteral("ignoredDevices"), QStringLiteral("ignoredFolders")};
    // Previous members outside the interpreted ones go when the post lacks them. This has to
    // happen before FillDefaults, which fills what is missing and would leave the old value in
    // place.
    for (const QString& key : previous.keys())
        if (!interpreted.contains(key) && !posted.contains(key))
            next.remove(key);
    for (auto it = posted.begin(); it != posted.end(); ++it)
        if (!interpreted.contains(it.key()))
            next.insert(it.key(), it.value());
    ConfigFile::FillDefaults(next);

    // Remembered before setJson, because folders() reads mConfig and would show the new list
    // afterwards. The comparison below uses it to tell new folders from known ones.
    QSet<QString> before;
    QMap<QString, bool> pausedBefore;
    for (const auto& folder : folders()) {
        const QString id = folder.toObject().value(QStringLiteral("id")).toString();
        before.insert(id);
        pausedBefore.insert(id, folder.toObject().value(QStringLiteral("paused")).toBool());
    }

    // save writes the JSON that mConfig holds, so the new one is put in first. If the write fails
    // the previous one returns, and since the runtime state has not been touched yet, memory and
    // runtime still agree.
    mConfig.setJson(next);
    if (!saveConfig(errorText)) {
        mConfig.setJson(previous);
        return false;
    }
    // The listener and the global options only change at the next start.
    if (next.value(QStringLiteral("gui")) != previous.value(QStringLiteral("gui"))
        || next.value(QStringLiteral("options")) != previous.value(QStringLiteral("options")))
        mInSync = false;

    // Drops the figures of removed folders and makes entries for new ones before their events are
    // sent. A removed folder gets no event of its own.
    syncRuntimeWithConfig();
    for (const auto& folder : folders()) {
        const QString id = folder.toObject().value(QStringLiteral("id")).toString();
        const bool paused = folder.toObject().value(QStringLiteral("paused")).toBool();
        // A new folder goes through the same steps as at a start, scan included. A known one gets
        // events if its paused flag flipped, and is not scanned again: pausing gives a change to
        // paused, a summary and the folderPauseChanged signal.
        if (!before.contains(id)) {
            emitFolderStartEvents(folder.toObject());
        } else if (paused != pausedBefore.value(id)) {
            setFolderState(id, paused ? QStringLiteral("paused") : QStringLiteral("idle"));
            emitFolderSummary(id);
            emit folderPauseChanged(id, paused);
        }
    }
    return true;
}

// Makes the runtime maps cover exactly the configured folders and remote devices. Entries that
// stay are not touched, so figures, byte totals and connected flags survive a post.
void DaemonModel::syncRuntimeWithConfig()
{
    QSet<QString> folderIDs;
    for (const auto& folder : folders())
        folderIDs.insert(folder.toObject().value(QStringLiteral("id")).toString());
    // keys() returns a separate list, so entries can be removed from the map during the loop.
    for (const auto& id : mFigures.keys())
        if (!folderIDs.contains(id))
            mFigures.remove(id);
    // Called for its side effect: figures() makes the entry when there is none.
    for (const auto& id : folderIDs)
        figures(id);

    // Our own device has no connection sample. connectionsJson adds its entry when it answers, and
    // setPaused and setConnected treat it as unknown.
    QSet<QString> remote;
    for (const auto& device : devices()) {
        const QString id = device.toObject().value(QStringLiteral("deviceID")).toString();
        if (id != myID())
            remote.insert(id);
    }
    for (const auto& id : mConnections.keys())
        if (!remote.contains(id))
            mConnections.remove(id);
    for (const auto& id : remote) {
        if (!mConnections.contains(id))
            mConnections.insert(id, QJsonObject{{QStringLiteral("address"), QString()},
                                                {QStringLiteral("clientVersion"), QString()},
                                                {QStringLiteral("connected"), false},
                                                {QStringLiteral("inBytesTotal"), 0},
                                                {QStringLiteral("outBytesTotal"), 0},
                                                {QStringLiteral("type"), QString()}});
    }
    // The new configuration may have accepted or ignored what a rejected request asked for.
    pruneRejected();
}

// Keeps the rejected requests that the configuration has not answered yet. A device request is
// settled once the device is configured or ignored; a folder request once the folder or the device
// is ignored, or the folder is shared with that device.
void DaemonModel::pruneRejected()
{
    const QJsonObject json = mConfig.json();
    QSet<QString> known, ignoredDevices, ignoredFolders;
    for (const auto& device : json.value(QStringLiteral("devices")).toArray())
        known.insert(device.toObject().value(QStringLiteral("deviceID")).toString());
    // Entries may be plain ID texts or objects that carry the ID in a member; both forms are read.
    for (const auto& id : json.value(QStringLiteral("ignoredDevices")).toArray())
        ignoredDevices.insert(id.isObject() ? id.toObject().value(QStringLiteral("deviceID")).toString() : id.toString());
    for (const auto& id : json.value(QStringLiteral("ignoredFolders")).toArray())
        ignoredFolders.insert(id.isObject() ? id.toObject().value(QStringLiteral("id")).toString() : id.toString());
    QList<QJsonObject> kept;
    for (const auto& event : mRejected) {
        const QJsonObject data = event.value(QStringLiteral("data")).toObject();
        const QString device = data.value(QStringLiteral("device")).toString();
        bool settled = false;
        if (event.value(QStringLiteral("type")).toString() == QLatin1String("DeviceRejected")) {
            settled = known.contains(device) || ignoredDevices.contains(device);
        } else {
            const QString folderID = data.value(QStringLiteral("folder")).toString();
            if (ignoredFolders.contains(folderID) || ignoredDevices.contains(device))
                settled = true;
            // For a folder that is not configured, folder() gives an empty object, the loop has
            // nothing to go through and the request stays open. Having the folder is not enough
            // either: if F is shared with A alone, a request by B for F remains.
            for (const auto& shared : folder(folderID).value(QStringLiteral("devices")).toArray())
                settled = settled || shared.toObject().value(QStringLiteral("deviceID")).toString() == device;
        }
        if (!settled)
            kept.append(event);
    }
    mRejected = kept;
}

// Returns a copy, so changing it does not change the configuration. The list is taken afresh from
// mConfig at each call, and a caller that compares before and after setJson has to call it before.
QJsonArray DaemonModel::folders() const
{
    return mConfig.json().value(QStringLiteral("folders")).toArray();
}

QJsonArray DaemonModel::devices() const
{
    return mConfig.json().value(QStringLiteral("devices")).toArray();
}

// Searches the list from its start, so the cost grows with the number of folders. An unknown ID
// gives an empty object.
QJsonObject DaemonModel::folder(const QString& id) const
{
    for (const auto& folder : folders())
        if (folder.toObject().value(QStringLiteral("id")).toString() == id)
            return folder.toObject();
    return {};
}

// An entry found by a non-empty ID holds at least that ID, so an empty object means that there is
// no such folder.
bool DaemonModel::hasFolder(const QString& id) const
{
    return !folder(id).isEmpty();
}

// Empty both for an unknown device and for one without a name.
QString DaemonModel::deviceName(const QString& id) const
{
    for (const auto& device : devices())
        if (device.toObject().value(QStringLiteral("deviceID")).toString() == id)
            return device.toObject().value(QStringLiteral("name")).toString();
    return {};
}

// Makes an entry with initial values when the folder has none. The reference points into mFigures
// and must not be used after that entry is removed. Const methods read a copy through
// mFigures.value instead, which adds nothing.
DaemonModel::FolderFigures& DaemonModel::figures(const QString& folder)
{
    auto it = mFigures.find(folder);
    if (it == mFigures.end())
        it = mFigures.insert(folder, FolderFigures());
    return it.value();
}

// Counts what is on disk and stores it as the folder's local figures. A missing path or one that
// is not a directory gives zeros, yet still counts as a scan with a new time and sequence.
void DaemonModel::scanFolder(const QJsonObject& entry)
{
    FolderFigures& f = figures(entry.value(QStringLiteral("id")).toString());
    const QString path = expandTilde(entry.value(QStringLiteral("path")).toString());
    qint64 bytes = 0, files = 0, dirs = 0;
    if (!path.isEmpty() && QFileInfo(path).isDir()) {
        // Hidden entries count too. Links to directories are not descended into, so a link back to
        // a parent cannot make the walk go round.
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        // A bounded walk: the stand-in only needs plausible figures.
        int budget = 20000;
        // The budget covers files and directories together: in a tree of 30000 entries the walk
        // stops after 20000, and the figures describe just those.
        while (it.hasNext() && budget-- > 0) {
            it.next();
            const QFileInfo info = it.fileInfo();
            if (info.isDir())
                ++dirs;
            else {
                ++files;
                bytes += info.size();
            }
        }
    }
    f.localBytes = bytes;
    f.localFiles = files;
    f.localDirectories = dirs;
    // With nothing needed, the global state is what lies on disk. While files are still needed the
    // global figures stay, or the gap between local and global would vanish with a scan.
    if (f.needed.isEmpty()) {
        f.globalBytes = bytes;
        f.globalFiles = files;
        f.globalDirectories = dirs;
    }
    f.lastScan = EventLog::Now();
    // Rises by one with a scan and is served as the summary's version, so clients can see that the
    // figures were taken anew.
    ++f.sequence;
}

// Setting the state a folder already has does nothing: no event, and the time of the last change
// stays.
void DaemonModel::setFolderState(const QString& folder, const QString& state)
{
    FolderFigures& f = figures(folder);
    if (f.state == state)
        return;
    const QDateTime now = EventLog::Now();
    // Seconds spent in the old state, so 1500 ms gives 1.5. This and the event below need the old
    // state and time, which are overwritten last.
    const double duration = f.stateChanged.msecsTo(now) / 1000.0;
    mEvents.append(QStringLiteral("StateChanged"), QJsonObject{{QStringLiteral("folder"), folder},
                                                               {QStringLiteral("from"), f.state},
                                                               {QStringLiteral("to"), state},
                                                               {QStringLiteral("duration"), duration}});
    f.state = state;
    f.stateChanged = now;
}

// The needed figures come from the list of needed entries, and what is in sync is the global
// figure less those. With 1000 global bytes in 10 files and two needed entries of 100 and 200
// bytes, needBytes is 300, inSyncBytes 700, needFiles 2 and inSyncFiles 8. An unknown folder gives
// the initial figures.
QJsonObject DaemonModel::summaryOf(const QString& folder) const
{
    const FolderFigures f = mFigures.value(folder);
    qint64 needBytes = 0;
    for (const auto& entry : f.needed)
        needBytes += entry.toObject().value(QStringLiteral("size")).toInteger();
    const qint64 needFiles = f.needed.size();
    return QJsonObject{{QStringLiteral("errors"), 0},
                       {QStringLiteral("globalBytes"), f.globalBytes},
                       {QStringLiteral("globalDeleted"), 0},
                       {QStringLiteral("globalDirectories"), f.globalDirectories},
                       {QStringLiteral("globalFiles"), f.globalFiles},
                       {QStringLiteral("ignorePatterns"), false},
                       {QStringLiteral("inSyncBytes"), f.globalBytes - needBytes},
                       {QStringLiteral("inSyncFiles"), f.globalFiles - needFiles},
                       {QStringLiteral("invalid"), QString()},
                       {QStringLiteral("localBytes"), f.localBytes},
                       {QStringLiteral("localDeleted"), 0},
                       {QStringLiteral("localDirectories"), f.localDirectories},
                       {QStringLiteral("localFiles"), f.localFiles},
                       {QStringLiteral("needBytes"), needBytes},
                       {QStringLiteral("needFiles"), needFiles},
                       {QStringLiteral("state"), f.state},
                       {QStringLiteral("stateChanged"), EventLog::TimeText(f.stateChanged)},
                       {QStringLiteral("version"), f.sequence}};
}

// Carries the same object that dbStatusJson answers with, so a client may use either.
void DaemonModel::emitFolderSummary(const QString& folder)
{
    mEvents.append(QStringLiteral("FolderSummary"),
                   QJsonObject{{QStringLiteral("folder"), folder}, {QStringLiteral("summary"), summaryOf(folder)}});
}

void DaemonModel::emitItemStarted(const QString& folder, const QString& file)
{
    mEvents.append(QStringLiteral("ItemStarted"), QJsonObject{{QStringLiteral("item"), file},
                                                              {QStringLiteral("folder"), folder},
                                                              {QStringLiteral("type"), QStringLiteral("file")},
                                                              {QStringLiteral("action"), QStringLiteral("update")}});
}

// An empty error is sent as null and not as an empty text, which is how a client tells success
// from failure.
void DaemonModel::emitItemFinished(const QString& folder, const QString& file, const QString& error)
{
    mEvents.append(QStringLiteral("ItemFinished"), QJsonObject{{QStringLiteral("item"), file},
                                                               {QStringLiteral("folder"), folder},
                                                               {QStringLiteral("error"), error.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(error)},
                                                               {QStringLiteral("type"), QStringLiteral("file")},
                                                               {QStringLiteral("action"), QStringLiteral("update")}});
}

// Expresses progress in blocks of 131072 bytes. For a size of 300000 the total is 300000 / 131072
// + 1 = 3, and with 150000 bytes done 3 * 150000 / 300000 = 1 block is pulled.
QJsonObject DaemonModel::ProgressEntry(qint64 size, qint64 done)
{
    const qint64 blocks = size / 131072 + 1;
    // Multiplying before dividing keeps the fraction from being lost to integer division. qMax
    // avoids a division by zero: an empty file has one block, none pulled.
    const qint64 pulled = blocks * done / qMax<qint64>(1, size);
    return QJsonObject{{QStringLiteral("total"), blocks},
                       {QStringLiteral("pulling"), done < size ? 1 : 0},
                       {QStringLiteral("copiedFromOrigin"), 0},
                       {QStringLiteral("reused"), 0},
                       {QStringLiteral("copiedFromElsewhere"), 0},
                       {QStringLiteral("pulled"), pulled},
                       {QStringLiteral("bytesTotal"), size},
                       {QStringLiteral("bytesDone"), done}};
}

void DaemonModel::emitDownloadProgress(const QJsonObject& progress)
{
    mEvents.append(QStringLiteral("DownloadProgress"), progress);
}

// The completion is passed on as the caller gives it. needBytes is the global figure less the
// local one, not the sum over the needed list that summaryOf uses.
void DaemonModel::emitFolderCompletion(const QString& folder, const QString& device, qint64 completion)
{
    const FolderFigures& f = figures(folder);
    mEvents.append(QStringLiteral("FolderCompletion"),
                   QJsonObject{{QStringLiteral("folder"), folder},
                               {QStringLiteral("device"), device},
                               {QStringLiteral("completion"), completion},
                               {QStringLiteral("globalBytes"), f.globalBytes},
                               {QStringLiteral("needBytes"), f.globalBytes - f.localBytes}});
}

void DaemonModel::emitRemoteDownloadProgress(const QString& device, const QString& folder, const QJsonObject& state)
{
    mEvents.append(QStringLiteral("RemoteDownloadProgress"), QJsonObject{{QStringLiteral("device"), device},
                                                                         {QStringLiteral("folder"), folder},
                                                                         {QStringLiteral("state"), state}});
}

QJsonObject DaemonModel::dbStatusJson(const QString& folder) const
{
    return summaryOf(folder);
}

// Sorts one page of the needed entries into three lists by their section; an unknown or missing
// section ends up in rest. The total counts the whole list, so a client can work out how many
// pages there are.
QJsonObject DaemonModel::dbNeedJson(const QString& folder, int page, int perPage) const
{
    const FolderFigures f = mFigures.value(folder);
    QJsonArray progress, queued, rest;
    // Pages count from 1: page 2 with 100 per page starts at index 100 and ends at 199. A page
    // past the end gives three empty lists.
    const int first = (page - 1) * perPage;
    for (int i = first; i < f.needed.size() && i < first + perPage; ++i) {
        const QJsonObject entry = f.needed.at(i).toObject();
        const QString where = entry.value(QStringLiteral("section")).toString();
        QJsonObject item = entry;
        // The section is our own mark for sorting and is not part of the answer.
        item.remove(QStringLiteral("section"));
        if (where == QLatin1String("progress"))
            progress.append(item);
        else if (where == QLatin1String("queued"))
            queued.append(item);
        else
            rest.append(item);
    }
    return QJsonObject{{QStringLiteral("progress"), progress},
                       {QStringLiteral("queued"), queued},
                       {QStringLiteral("rest"), rest},
                       {QStringLiteral("page"), page},
                       {QStringLiteral("perpage"), perPage},
                       {QStringLiteral("total"), f.needed.size()}};
}

// The first day of year 1 stands for "not yet": it is given for a folder without a last file and
// for one that has not been scanned.
QJsonObject DaemonModel::folderStatsJson() const
{
    QJsonObject out;
    for (auto it = mFigures.cbegin(); it != mFigures.cend(); ++it) {
        QJsonObject lastFile = it.value().lastFile;
        if (lastFile.isEmpty())
            lastFile = QJsonObject{{QStringLiteral("at"), QStringLiteral("0001-01-01T00:00:00Z")},
                                   {QStringLiteral("filename"), QString()},
                                   {QStringLiteral("deleted"), false}};
        const QString scan = it.value().lastScan.isValid() ? EventLog::TimeText(it.value().lastScan)
                                                           : QStringLiteral("0001-01-01T00:00:00Z");
        out.insert(it.key(), QJsonObject{{QStringLiteral("lastFile"), lastFile}, {QStringLiteral("lastScan"), scan}});
    }
    return out;
}

// Mixes real values with made-up ones. The ID, start time, uptime and home directory are real,
// while the load figures are drawn anew at each call within fixed ranges: bounded excludes its
// limit, so goroutines lies from 60 to 79 and cpuPercent from 0.5 to 4.49.
QJsonObject DaemonModel::statusJson() const
{
    auto* random = QRandomGenerator::global();
    const QString listen = QStringLiteral("tcp://0.0.0.0:21100");
    return QJsonObject{
        {QStringLiteral("alloc"), 20000000 + random->bounded(5000000)},
        {QStringLiteral("connectionServiceStatus"),
         QJsonObject{{listen, QJsonObject{{QStringLiteral("error"), QJsonValue::Null},
                                          {QStringLiteral("lanAddresses"), QJsonArray{listen}},
                                          {QStringLiteral("wanAddresses"), QJsonArray{listen}}}}}},
        {QStringLiteral("cpuPercent"), 0.5 + random->bounded(400) / 100.0},
        {QStringLiteral("discoveryEnabled"), true},
        {QStringLiteral("discoveryErrors"), QJsonObject{}},
        {QStringLiteral("discoveryMethods"), 5},
        {QStringLiteral("goroutines"), 60 + random->bounded(20)},
        {QStringLiteral("guiAddressOverridden"), false},
        {QStringLiteral("myID"), myID()},
        {QStringLiteral("pathSeparator"), QStringLiteral("/")},
        {QStringLiteral("startTime"), EventLog::TimeText(mStartTime)},
        {QStringLiteral("sys"), 60000000 + random->bounded(5000000)},
        {QStringLiteral("tilde"), QDir::homePath()},
        {QStringLiteral("uptime"), mStartTime.secsTo(EventLog::Now())},
        {QStringLiteral("urVersionMax"), 3}};
}

QJsonObject DaemonModel::connectionsJson() const
{
    // Taken once, so the samples and the total carry the same time and a client can work out rates
    // from two answers.
    const QString at = nowText();
    QJsonObject connections;
    qint64 in = 0, out = 0;
    for (auto it = mConnections.cbegin(); it != mConnections.cend(); ++it) {
        // A copy is completed for the answer. The stored sample has no time and no paused flag;
        // the flag comes from mPaused, where setPaused keeps it.
        QJsonObject sample = it.value();
        sample.insert(QStringLiteral("at"), at);
        sample.insert(QStringLiteral("paused"), mPaused.contains(it.key()));
        connections.insert(it.key(), sample);
        in += sample.value(QStringLiteral("inBytesTotal")).toInteger();
        out += sample.value(QStringLiteral("outBytesTotal")).toInteger();
    }
    // The daemon lists its own device too, never connected.
    connections.insert(myID(), QJsonObject{{QStringLiteral("address"), QString()},
                                           {QStringLiteral("at"), QStringLiteral("0001-01-01T00:00:00Z")},
                                           {QStringLiteral("clientVersion"), QString()},
                                           {QStringLiteral("connected"), false},
                                           {QStringLiteral("inBytesTotal"), 0},
                                           {QStringLiteral("outBytesTotal"), 0},
                                           {QStringLiteral("paused"), false},
                                           {QStringLiteral("type"), QString()}});
    return QJsonObject{{QStringLiteral("connections"), connections},
                       {QStringLiteral("total"), QJsonObject{{QStringLiteral("at"), at},
                                                             {QStringLiteral("inBytesTotal"), in},
                                                             {QStringLiteral("outBytesTotal"), out}}}};
}

QJsonObject DaemonModel::discoveryJson() const
{
    return mDiscovery;
}

// Replaces the addresses known for the device; earlier ones are not merged in.
void DaemonModel::setDiscovery(const QString& device, const QJsonArray& addresses)
{
    mDiscovery.insert(device, QJsonObject{{QStringLiteral("addresses"), addresses}});
}

// An empty list is sent as null, so clients have to expect both null and an array here.
QJsonObject DaemonModel::errorsJson() const
{
    return QJsonObject{{QStringLiteral("errors"), mErrors.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(mErrors)}};
}

// An empty when stands for the present time.
void DaemonModel::addError(const QString& message, const QString& when, qint64 level)
{
    mErrors.append(QJsonObject{{QStringLiteral("when"), when.isEmpty() ? nowText() : when},
                               {QStringLiteral("message"), message},
                               {QStringLiteral("level"), level}});
}

QJsonArray DaemonModel::rejectedJson() const
{
    QJsonArray out;
    for (const auto& event : mRejected)
        out.append(event);
    return out;
}

// Stores the event as the log returned it, so rejectedJson hands out that same object. It stays
// until pruneRejected next runs and finds it settled by the configuration.
QJsonObject DaemonModel::addRejected(const QString& type, const QJsonObject& data)
{
    const QJsonObject event = mEvents.append(type, data);
    mRejected.append(event);
    return event;
}

// An empty device means the remote devices as a whole. False is returned for an unknown device
// alone; one already in the wanted state gives true without an event. The connection sample is
// left as it is, so a paused device can still show as connected.
bool DaemonModel::setPaused(const QString& device, bool paused)
{
    QStringList targets;
    if (device.isEmpty()) {
        targets = mConnections.keys();
    } else {
        if (!mConnections.contains(device))
            return false;
        targets << device;
    }
    for (const auto& id : targets) {
        if (mPaused.contains(id) == paused)
            continue;
        if (paused)
            mPaused.insert(id);
        else
            mPaused.remove(id);
        mEvents.append(paused ? QStringLiteral("DevicePaused") : QStringLiteral("DeviceResumed"),
                       QJsonObject{{QStringLiteral("device"), id}});
    }
    return true;
}

bool DaemonModel::isPaused(const QString& device) const
{
    return mPaused.contains(device);
}

// Ignores unknown devices and calls that change nothing, so a repeated connect neither logs a
// second event nor takes over a new address.
void DaemonModel::setConnected(const QString& device, bool connected, const QString& address)
{
    if (!mConnections.contains(device))
        return;
    // operator[] would add an empty sample for an unknown device, which is why contains is asked
    // first. The reference changes the stored sample in place.
    QJsonObject& sample = mConnections[device];
    if (sample.value(QStringLiteral("connected")).toBool() == connected)
        return;
    sample.insert(QStringLiteral("connected"), connected);
    if (connected) {
        sample.insert(QStringLiteral("address"), address);
        sample.insert(QStringLiteral("clientVersion"), QStringLiteral("v%1").arg(QLatin1String(kTavrindVersion)));
        sample.insert(QStringLiteral("type"), QStringLiteral("tcp-client"));
        mEvents.append(QStringLiteral("DeviceConnected"),
                       QJsonObject{{QStringLiteral("addr"), address},
                                   {QStringLiteral("id"), device},
                                   {QStringLiteral("deviceName"), deviceName(device)},
                                   {QStringLiteral("clientName"), QStringLiteral("tavrind")},
                                   {QStringLiteral("clientVersion"), QStringLiteral("v%1").arg(QLatin1String(kTavrindVersion))},
                                   {QStringLiteral("type"), QStringLiteral("tcp-client")}});
    } else {
        // Address and type are cleared, while the client version and the byte totals stay from the
        // last connection.
        sample.insert(QStringLiteral("address"), QString());
        sample.insert(QStringLiteral("type"), QString());
        mEvents.append(QStringLiteral("DeviceDisconnected"),
                       QJsonObject{{QStringLiteral("error"), QStringLiteral("connection closed")},
                                   {QStringLiteral("id"), device}});
    }
}

// An unknown device counts as not connected, as the missing sample reads as an empty object.
bool DaemonModel::isConnected(const QString& device) const
{
    return mConnections.value(device).value(QStringLiteral("connected")).toBool();
}

// Adds to the totals that connectionsJson reports; the arguments are increments, not new totals.
// They start again at 0 with a new run or when the device leaves the configuration and comes back.
void DaemonModel::addTraffic(const QString& device, qint64 inBytes, qint64 outBytes)
{
    if (!mConnections.contains(device))
        return;
    QJsonObject& sample = mConnections[device];
    sample.insert(QStringLiteral("inBytesTotal"), sample.value(QStringLiteral("inBytesTotal")).toInteger() + inBytes);
    sample.insert(QStringLiteral("outBytesTotal"), sample.value(QStringLiteral("outBytesTotal")).toInteger() + outBytes);
}

// Sums the local figures of the last scans, so it touches no disk. The device count includes our
// own, which the configuration lists. totMiB is rounded down: 3500000 bytes give 3.
QJsonObject DaemonModel::reportJson() const
{
    qint64 files = 0, bytes = 0, maxFiles = 0;
    for (const auto& f : mFigures) {
        files += f.localFiles;
        bytes += f.localBytes;
        maxFiles = qMax(maxFiles, f.localFiles);
    }
    return QJsonObject{{QStringLiteral("version"), QStringLiteral("v%1").arg(QLatin1String(kTavrindVersion))},
                       {QStringLiteral("longVersion"), QString::fromLatin1(kTavrindVersionLine)},
                       {QStringLiteral("platform"), QStringLiteral("linux-amd64")},
                       {QStringLiteral("numFolders"), folders().size()},
                       {QStringLiteral("numDevices"), devices().size()},
                       {QStringLiteral("totFiles"), files},
                       {QStringLiteral("folderMaxFiles"), maxFiles},
                       {QStringLiteral("totMiB"), bytes / (1024 * 1024)}};
}
