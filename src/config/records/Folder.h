#pragma once

#include "config/records/FolderDevice.h"
#include "config/records/FolderVersioning.h"
#include "config/records/MinDiskFree.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace tavrin {

class Drive;

// One synchronised folder of the daemon's configuration, with its effects on disk (marker file,
// ignore-pattern file, custom icon) and the link to the volume that holds it.
class Folder {
public:
    // Every field at its initial value, without threshold or versioning (GetDict fails until both
    // are set).
    Folder();
    // Reads a daemon folder object or a folder configuration entry; missing keys take their
    // defaults, a value of the wrong kind throws. A non-empty path links the folder to its volume.
    explicit Folder(const QJsonObject& dict);
    virtual ~Folder() = default;

    // The same keys and defaults as the dictionary constructor, without the volume link.
    static std::shared_ptr<Folder> MakeFolderFromDictionary(const QJsonObject& entry);

    virtual QJsonObject GetDict() const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive. Made
    // directly: converting the JSON form took most of the time a large configuration needed.
    virtual QVariantMap GetVariantMap() const;
    virtual QString GetText() const;

    // Sharing list; device IDs match without regard to case.
    virtual void AddDevice(const QString& deviceID, const QString& introducedBy);
    virtual bool IsSharedWithDevice(const QString& deviceID) const;
    virtual void RemoveDevice(const QString& deviceID);

    // Volume.
    virtual void SetDrive(const QString& path);
    virtual bool NotEnoughFreeDiskSpace() const;
    virtual QJsonObject GetFreeDiskSpaceReport() const;

    // Disk side; best effort, see the definitions for what is dropped silently.
    virtual bool FolderExistsOnDisk() const;
    virtual void writeIgnoredFilesList() const;
    virtual void removeIgnoredFilesList() const;
    virtual void SetIconStandard() const;
    virtual void RemoveCustomIcon() const;

    // Creates the empty marker file in the folder when it has none (the argument is a path text,
    // as a deferred call hands it over).
    static void createTqFolderFile(const QVariant& path);
    // The folder that directly contains the given one is a configured folder.
    static bool ParentIsATavrinFolder(const QString& path);
    // A configured folder lies inside the given one (the first configured folder at or inside it
    // decides).
    static bool ChildIsATavrinFolder(const QString& path);

    static QString MarkerFileName() { return QStringLiteral(".tqfolder"); }
    static QString IgnoreFileName() { return QStringLiteral(".tqignore"); }

    QString id;
    QString label;
    QString filesystemType;
    QString path;
    QString type;
    qint64 rescanIntervalS = 0;
    bool ignorePerms = false;
    bool autoNormalize = false;
    qint64 copiers = 0;
    qint64 pullers = 0;
    qint64 hashers = 0;
    QString order;
    bool ignoreDelete = false;
    qint64 scanProgressIntervalS = 0;
    qint64 pullerSleepS = 0;
    qint64 pullerPauseS = 0;
    qint64 maxConflicts = 0;
    bool disableSparseFiles = false;
    bool disableTempIndexes = false;
    bool paused = false;
    qint64 weakHashThresholdPct = 0;
    QList<FolderDevice> devices;
    std::optional<MinDiskFree> minDiskFree;
    std::optional<FolderVersioning> versioning;
    std::shared_ptr<Drive> drive;
    QString name;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;

    // A record the application makes carries no members of the daemon's that it does not model.
    void DropUnmodelled();
    // Takes over what another record of the same folder kept unmodelled, at every level; a sharing
    // device's own members follow its ID.
    void CarryUnmodelledFrom(const Folder& other);

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries() const;
    void Read(const QJsonObject& dict, bool linkDrive);
};

} // namespace tavrin
