/*
 * Turns a folder's JSON into a record and back, and carries out the folder's effects on disk.
 * Read() fills the fields for both ways of construction, and Entries() writes them for the JSON
 * and the variant form, so a new key has to be added to both, as well as to FolderKey and
 * FolderKeys(). Disk and comparison code passes paths through LocalPath() first, while the path
 * field itself keeps the text as it was read. Linking to a volume, writing the ignore file and the
 * parent and child checks need App::config to be set.
 */
#include "config/records/Folder.h"

#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "common/TypeMismatchException.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "config/records/JsonEntries.h"
#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"
#include "platform/FolderIcon.h"
#include "platform/SpecialFolders.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QStringList>

namespace tavrin {

namespace {

// Throws instead of dereferencing a null pointer, so callers reached before the client exists get
// an exception they can catch.
Configuration& Config()
{
    if (!App::config)
        throw NilObjectException(QStringLiteral("The configuration client is not there yet"));
    return *App::config;
}

QString BoolWord(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// Paths compare case-sensitively where the file system does.
Qt::CaseSensitivity PathCase()
{
#ifdef Q_OS_MACOS
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

// The daemon expands a leading "~" to the user's home folder, so the disk side does the same.
QString LocalPath(const QString& path)
{
    // With the home folder /home/u, "~/Sync" becomes "/home/u/Sync". A form such as "~other/x" is
    // not expanded and comes back as given, as does every other path, with its own separators.
    const QString plain = QDir::fromNativeSeparators(path);
    if (plain == QLatin1String("~"))
        return platform::SpecialFolders::Home();
    if (plain.startsWith(QLatin1String("~/")))
        return QDir(platform::SpecialFolders::Home()).filePath(plain.mid(2));
    return path;
}

// A path in one form for comparisons: absolute, no "." or "..", no trailing separator.
QString ComparablePath(const QString& path)
{
    if (path.isEmpty())
        return QString();
    // A relative path is resolved against the working directory; links are not followed. For
    // example "~/Sync/../Docs/" becomes "/home/u/Docs". The root "/" keeps its slash.
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(LocalPath(path))).absoluteFilePath());
}

bool IsVolumeRoot(const QString& path)
{
    const auto volume = platform::Volumes::VolumeOf(LocalPath(path));
    return volume && ComparablePath(volume->rootPath).compare(ComparablePath(path), PathCase()) == 0;
}

// Creates a file that must not exist yet, so an existing file or a link named like it (even a
// dangling one) is never followed or overwritten. I/O failures are dropped.
void CreateNewFile(const QString& folderPath, const QString& fileName, const QByteArray& content)
{
    if (folderPath.isEmpty())
        return;
    const QString filePath = QDir(LocalPath(folderPath)).filePath(fileName);
    QFile file(filePath);
    // Opening also fails when the folder itself is missing, since QFile creates no directories;
    // nothing is written then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return;
    // write() may only fill QFile's buffer, so a full disk can first show in flush(). Both results
    // are kept because close() may reset the error. For the empty marker file 0 bytes written
    // equals the size 0, which counts as success.
    const bool written = file.write(content) == content.size();
    const bool flushed = file.flush();
    file.close();
    // A half-written file would never be replaced (an existing file is kept), so drop it.
    if (!written || !flushed || file.error() != QFileDevice::NoError)
        file.remove();
    // Hiding: the names start with a dot, which is all Linux needs.
}

// The keys a folder is read for, numbered in the order of FolderKeys.
enum FolderKey {
    // A position here is an index into FolderKeys(): kPath is 3 and "path" is the fourth string
    // there. Inserting a key in one list alone would make the fields after it read a neighbour's
    // entry.
    kID, kLabel, kFilesystemType, kPath, kType, kRescanIntervalS, kIgnorePerms, kAutoNormalize, kCopiers, kPullers,
    kHashers, kOrder, kIgnoreDelete, kScanProgressIntervalS, kPullerSleepS, kPullerPauseS, kMaxConflicts,
    kDisableSparseFiles, kDisableTempIndexes, kPaused, kWeakHashThresholdPct, kDevices, kMinDiskFree, kVersioning
};

const JsonEntries::Keys& FolderKeys()
{
    static const JsonEntries::Keys keys({
        QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("filesystemType"), QStringLiteral("path"),
        QStringLiteral("type"), QStringLiteral("rescanIntervalS"), QStringLiteral("ignorePerms"),
        QStringLiteral("autoNormalize"), QStringLiteral("copiers"), QStringLiteral("pullers"), QStringLiteral("hashers"),
        QStringLiteral("order"), QStringLiteral("ignoreDelete"), QStringLiteral("scanProgressIntervalS"),
        QStringLiteral("pullerSleepS"), QStringLiteral("pullerPauseS"), QStringLiteral("maxConflicts"),
        QStringLiteral("disableSparseFiles"), QStringLiteral("disableTempIndexes"), QStringLiteral("paused"),
        QStringLiteral("weakHashThresholdPct"), QStringLiteral("devices"), QStringLiteral("minDiskFree"),
        QStringLiteral("versioning")});
    return keys;
}

} // namespace

Folder::Folder() = default;

Folder::Folder(const QJsonObject& dict)
{
    // With linkDrive set, Read() calls the virtual SetDrive() during construction, so Folder's own
    // version runs even for a derived class.
    Read(dict, true);
}

std::shared_ptr<Folder> Folder::MakeFolderFromDictionary(const QJsonObject& entry)
{
    // The link is skipped, so no volume is looked up and the shared drive list stays untouched;
    // drive is null until someone calls SetDrive().
    auto folder = std::make_shared<Folder>();
    folder->Read(entry, false);
    return folder;
}

void Folder::Read(const QJsonObject& dict, bool linkDrive)
{
    const JsonEntries entries(dict, FolderKeys());
    // The id has to be read before the label, which falls back to it.
    id = entries.Text(kID, QString());
    label = entries.Text(kLabel, id);
    filesystemType = entries.Text(kFilesystemType, QStringLiteral("basic"));
    path = entries.Text(kPath, QString());
    if (linkDrive && !path.isEmpty())
        SetDrive(path);
    type = entries.Text(kType, QStringLiteral("readwrite"));
    rescanIntervalS = entries.Number(kRescanIntervalS, 60);
    ignorePerms = entries.Boolean(kIgnorePerms, false);
    autoNormalize = entries.Boolean(kAutoNormalize, true);
    copiers = entries.Number(kCopiers, 0);
    pullers = entries.Number(kPullers, 0);
    hashers = entries.Number(kHashers, 0);
    order = entries.Text(kOrder, QStringLiteral("random"));
    ignoreDelete = entries.Boolean(kIgnoreDelete, false);
    scanProgressIntervalS = entries.Number(kScanProgressIntervalS, 0);
    pullerSleepS = entries.Number(kPullerSleepS, 0);
    pullerPauseS = entries.Number(kPullerPauseS, 0);
    maxConflicts = entries.Number(kMaxConflicts, -1);
    disableSparseFiles = entries.Boolean(kDisableSparseFiles, false);
    disableTempIndexes = entries.Boolean(kDisableTempIndexes, false);
    paused = entries.Boolean(kPaused, false);
    weakHashThresholdPct = entries.Number(kWeakHashThresholdPct, 25);

    if (entries.Has(kDevices)) {
        const QJsonArray array = JsonFields::ToArray(entries.Value(kDevices), QStringLiteral("devices"));
        // The list is built aside, so an element that throws leaves devices as it was. Without the
        // key, devices is not touched, which on a new record means empty.
        QList<FolderDevice> read;
        read.reserve(array.size());
        for (const QJsonValue& element : array) {
            if (element.isNull())
                throw NilObjectException(QStringLiteral("\"devices\" holds an empty element"));
            if (!element.isObject())
                throw TypeMismatchException(QStringLiteral("\"devices\" should hold objects"));
            const QJsonObject device = element.toObject();
            FolderDevice share(JsonFields::Text(device, QStringLiteral("deviceID"), QString()),
                               JsonFields::Text(device, QStringLiteral("introducedBy"), QString()));
            share.unmodelled = JsonFields::Others(device, {QStringLiteral("deviceID"), QStringLiteral("introducedBy")});
            read.append(share);
        }
        devices = read;
    }

    // Without the key the threshold is 1 percent and the versioning is of the empty kind, so both
    // are set after a completed Read() and GetDict() can work.
    minDiskFree = entries.Has(kMinDiskFree)
                      ? MinDiskFree::FromObject(JsonFields::ToObject(entries.Value(kMinDiskFree), QStringLiteral("minDiskFree")))
                      : MinDiskFree(QStringLiteral("%"), 1);

    versioning = entries.Has(kVersioning)
                     ? FolderVersioning::FromObject(JsonFields::ToObject(entries.Value(kVersioning), QStringLiteral("versioning")))
                     : FolderVersioning();
    unmodelled = entries.Others();
}

void Folder::DropUnmodelled()
{
    // Clears every level that has its own unmodelled members: folder, shares, threshold,
    // versioning and its params. A nested record added later has to be covered here and in
    // CarryUnmodelledFrom().
    unmodelled = QJsonObject();
    for (FolderDevice& share : devices)
        share.unmodelled = QJsonObject();
    if (minDiskFree)
        minDiskFree->unmodelled = QJsonObject();
    if (versioning) {
        versioning->unmodelled = QJsonObject();
        versioning->params.unmodelled = QJsonObject();
    }
}

void Folder::CarryUnmodelledFrom(const Folder& other)
{
    unmodelled = other.unmodelled;
    // Shares are paired by ID, not by position. If the other record lists A and B and this one B
    // and C, B takes over B's members and C keeps what it had.
    for (FolderDevice& share : devices) {
        for (const FolderDevice& before : other.devices) {
            if (SameDeviceID(before.deviceID, share.deviceID)) {
                share.unmodelled = before.unmodelled;
                break;
            }
        }
    }
    if (minDiskFree && other.minDiskFree)
        minDiskFree->unmodelled = other.minDiskFree->unmodelled;
    if (versioning && other.versioning) {
        versioning->unmodelled = other.versioning->unmodelled;
        versioning->params.unmodelled = other.versioning->params.unmodelled;
    }
}

template <class Dict>
Dict Folder::Entries() const
{
    // Both optionals are dereferenced below, and a record made by Folder() has neither until they
    // are set, so this is checked before anything is built.
    if (!minDiskFree)
        throw NilObjectException(QStringLiteral("The folder has no free-space threshold"));
    if (!versioning)
        throw NilObjectException(QStringLiteral("The folder has no versioning record"));
    Dict dict;
    // Unmodelled members go in first: insert() replaces an existing key, so a modelled field wins
    // over a member of the same name.
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("id"), id);
    dict.insert(QStringLiteral("label"), label);
    dict.insert(QStringLiteral("filesystemType"), filesystemType);
    dict.insert(QStringLiteral("path"), path);
    dict.insert(QStringLiteral("type"), type);
    dict.insert(QStringLiteral("devices"), RecordEntries::NestedList<Dict>(devices));
    dict.insert(QStringLiteral("rescanIntervalS"), rescanIntervalS);
    dict.insert(QStringLiteral("ignorePerms"), ignorePerms);
    dict.insert(QStringLiteral("autoNormalize"), autoNormalize);
    dict.insert(QStringLiteral("minDiskFree"), RecordEntries::Nested<Dict>(*minDiskFree));
    dict.insert(QStringLiteral("versioning"), RecordEntries::Nested<Dict>(*versioning));
    dict.insert(QStringLiteral("copiers"), copiers);
    dict.insert(QStringLiteral("pullers"), pullers);
    dict.insert(QStringLiteral("hashers"), hashers);
    dict.insert(QStringLiteral("order"), order);
    dict.insert(QStringLiteral("ignoreDelete"), ignoreDelete);
    dict.insert(QStringLiteral("scanProgressIntervalS"), scanProgressIntervalS);
    dict.insert(QStringLiteral("pullerSleepS"), pullerSleepS);
    dict.insert(QStringLiteral("pullerPauseS"), pullerPauseS);
    dict.insert(QStringLiteral("maxConflicts"), maxConflicts);
    dict.insert(QStringLiteral("disableSparseFiles"), disableSparseFiles);
    dict.insert(QStringLiteral("disableTempIndexes"), disableTempIndexes);
    dict.insert(QStringLiteral("paused"), paused);
    dict.insert(QStringLiteral("weakHashThresholdPct"), weakHashThresholdPct);
    return dict;
}

QJsonObject Folder::GetDict() const
{
    return Entries<QJsonObject>();
}

QVariantMap Folder::GetVariantMap() const
{
    return Entries<QVariantMap>();
}

QString Folder::GetText() const
{
    if (!minDiskFree)
        throw NilObjectException(QStringLiteral("The folder has no free-space threshold"));
    if (!versioning)
        throw NilObjectException(QStringLiteral("The folder has no versioning record"));
    const QString tab = QStringLiteral("\t");
    auto line = [&](const QString& label, const QString& value) { return label + QStringLiteral(": ") + tab + value; };
    auto number = [](qint64 value) { return QString::number(value); };

    QStringList lines;
    lines << line(QStringLiteral("id"), id) << line(QStringLiteral("label"), label)
          << line(QStringLiteral("filesystemType"), filesystemType) << line(QStringLiteral("path"), path)
          << line(QStringLiteral("type"), type) << QStringLiteral("devices: ");
    for (const FolderDevice& device : devices) {
        lines << tab + line(QStringLiteral("deviceID"), device.deviceID)
              << tab + line(QStringLiteral("introducedBy"), device.introducedBy);
    }
    // versioning->GetText() is one list element whose lines already carry line ends, and join()
    // adds another, so an empty line follows the versioning block; with the empty kind that line
    // is all there is.
    lines << line(QStringLiteral("rescanIntervalS"), number(rescanIntervalS))
          << line(QStringLiteral("ignorePerms"), BoolWord(ignorePerms))
          << line(QStringLiteral("autoNormalize"), BoolWord(autoNormalize)) << QStringLiteral("minDiskFree: ")
          << tab + line(QStringLiteral("unit"), minDiskFree->unit)
          << tab + line(QStringLiteral("value"), number(minDiskFree->value)) << QStringLiteral("versioning: ")
          << versioning->GetText() << line(QStringLiteral("copiers"), number(copiers))
          << line(QStringLiteral("pullers"), number(pullers)) << line(QStringLiteral("hashers"), number(hashers))
          << line(QStringLiteral("ignoreDelete"), BoolWord(ignoreDelete))
          << line(QStringLiteral("scanProgressIntervalS"), number(scanProgressIntervalS))
          << line(QStringLiteral("pullerSleepS"), number(pullerSleepS))
          << line(QStringLiteral("pullerPauseS"), number(pullerPauseS))
          << line(QStringLiteral("maxConflicts"), number(maxConflicts))
          << line(QStringLiteral("disableSparseFiles"), BoolWord(disableSparseFiles))
          << line(QStringLiteral("disableTempIndexes"), BoolWord(disableTempIndexes))
          << line(QStringLiteral("paused"), BoolWord(paused))
          << line(QStringLiteral("weakHashThresholdPct"), number(weakHashThresholdPct));
    return lines.join(CR());
}

void Folder::AddDevice(const QString& deviceID, const QString& introducedBy)
{
    // A device already listed is left as it is, so its introducedBy is not updated.
    if (IsSharedWithDevice(deviceID))
        return;
    devices.append(FolderDevice(deviceID, introducedBy));
}

bool Folder::IsSharedWithDevice(const QString& deviceID) const
{
    for (const FolderDevice& device : devices) {
        if (SameDeviceID(device.deviceID, deviceID))
            return true;
    }
    return false;
}

void Folder::RemoveDevice(const QString& deviceID)
{
    // Removes at most one entry, the last that matches, and returns at once, so the indexes
    // shifted by removeAt() are not used again.
    for (qsizetype i = devices.size() - 1; i >= 0; --i) {
        if (SameDeviceID(devices.at(i).deviceID, deviceID)) {
            devices.removeAt(i);
            return;
        }
    }
}

void Folder::SetDrive(const QString& givenPath)
{
    // The "~" is expanded before the test, because QDir takes "~/Sync" for a relative path.
    const QString folderPath = LocalPath(givenPath);
    if (QDir::isRelativePath(QDir::fromNativeSeparators(folderPath))) {
        App::tracelog(QStringLiteral("ERROR: ") + QStringLiteral("no file-system item for a relative path") +
                      QStringLiteral(" in ") + QStringLiteral("tavrin.Folder.SetDrive"));
        return;
    }
    const auto volume = platform::Volumes::VolumeOf(folderPath);
    if (!volume)
        return;
    // Records are shared per volume: the first one with this root path is reused, so folders on
    // one volume see the same sizes. Drive copies its path from rootPath, so the two texts compare
    // directly.
    auto& drives = Config().drives;
    for (const auto& candidate : drives) {
        if (candidate && candidate->path.compare(volume->rootPath, PathCase()) == 0) {
            drive = candidate;
            break;
        }
    }
    if (drive)
        return;
    // The new record is appended for the next folder to find. Its sizes are 0 until they are
    // written from elsewhere.
    drive = std::make_shared<Drive>(*volume);
    drives.append(drive);
}

bool Folder::NotEnoughFreeDiskSpace() const
{
    // Without a linked volume or a threshold the answer is false, so an unlinked folder never
    // counts as short of space.
    return drive && minDiskFree && drive->MinDiskExceeded(*minDiskFree);
}

QJsonObject Folder::GetFreeDiskSpaceReport() const
{
    QJsonObject report;
    report.insert(QStringLiteral("sufficient"), NotEnoughFreeDiskSpace());
    return report;
}

bool Folder::FolderExistsOnDisk() const
{
    // Anything at that path counts, a plain file too; a link counts only when its target exists.
    return !path.isEmpty() && QFileInfo::exists(LocalPath(path));
}

void Folder::createTqFolderFile(const QVariant& folderPath)
{
    CreateNewFile(folderPath.toString(), MarkerFileName(), QByteArray());
}

void Folder::writeIgnoredFilesList() const
{
    if (path.isEmpty())
        return;
    // CreateNewFile() keeps an existing file, so to replace an older pattern list
    // removeIgnoredFilesList() has to run first.
    const QString text = Config().ignoredFilesList;
    CreateNewFile(path, IgnoreFileName(), text.toUtf8());
}

void Folder::removeIgnoredFilesList() const
{
    if (!FolderExistsOnDisk())
        return;
    QFile::remove(QDir(LocalPath(path)).filePath(IgnoreFileName()));
}

void Folder::SetIconStandard() const
{
    // The try block spans the checks as well as the icon call, so a std::exception from either
    // ends here.
    try {
        if (!FolderExistsOnDisk() || IsVolumeRoot(path))
            return;
        platform::FolderIcon::SetCustomIcon(LocalPath(path), App::InDarkMode ? QStringLiteral("tavrinfoldericonengraved1024dk")
                                                                  : QStringLiteral("tavrinfoldericonengraved1024"));
    } catch (const std::exception&) {
        // A missing icon is cosmetic; nothing to report.
    }
}

void Folder::RemoveCustomIcon() const
{
    // Only the checks are guarded here: an exception from the platform call below reaches the
    // caller, unlike in SetIconStandard().
    bool eligible = false;
    try {
        eligible = FolderExistsOnDisk() && !IsVolumeRoot(path);
    } catch (const std::exception&) {
        return;
    }
    if (eligible)
        platform::FolderIcon::RemoveCustomIcon(LocalPath(path));
}

bool Folder::ParentIsATavrinFolder(const QString& folderPath)
{
    const QString item = ComparablePath(folderPath);
    if (item.isEmpty())
        return false;
    // Only the direct parent is looked at: for "/x/Sync/Docs" that is "/x/Sync", so a configured
    // "/x" does not match.
    const QString parent = QFileInfo(item).path();
    if (parent == item)
        return false; // a root has no parent
    for (const auto& folder : Config().folders) {
        if (folder && ComparablePath(folder->path).compare(parent, PathCase()) == 0)
            return true;
    }
    return false;
}

bool Folder::ChildIsATavrinFolder(const QString& folderPath)
{
    // For the root, item is "/" and already ends in a slash; adding one would give "//", which a
    // cleaned local path does not start with.
    const QString item = ComparablePath(folderPath);
    if (item.isEmpty())
        return false;
    // Whole path components only: "/x/Documents" is not inside "/x/Doc".
    const QString prefix = item.endsWith(QLatin1Char('/')) ? item : item + QLatin1Char('/');
    for (const auto& folder : Config().folders) {
        if (!folder)
            continue;
        // List order matters. Asked about "/x/Sync" with "/x/Sync" listed before "/x/Sync/a", the
        // loop stops at the equal entry and returns false; listed the other way round, it returns
        // true.
        const QString candidate = ComparablePath(folder->path);
        if (candidate.compare(item, PathCase()) == 0)
            return false;
        if (candidate.startsWith(prefix, PathCase()))
            return true;
    }
    return false;
}

} // namespace tavrin
