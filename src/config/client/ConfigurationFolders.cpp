// The configuration client's folder edits.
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
#include "platform/DebugLog.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <utility>
namespace tavrin {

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
    foldersLookupDict.insert(folder->id, folder);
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

void Configuration::ConfigXmlWritten(const QString& folderID)
{
    // The partner set-up has written it to config.xml; the daemon reads it at its next start and
    // adds members of its own. Only the daemon's record of it is ever posted: it is read first.
    App::tracelog(TraceName(QStringLiteral("ConfigXmlWritten: ")) + folderID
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
        if (folders[i]->id != replacement->id)
            continue;
        // What the daemon holds beyond the edit window's fields stays as it was.
        replacement->CarryUnmodelledFrom(*folders[i]);
        folders[i] = replacement;
        // The lookup must hand out the record that is published and posted from now on.
        foldersLookupDict.insert(replacement->id, replacement);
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
        if (folder->id != folderID)
            continue;
        const bool shared = OtherFoldersUseThisPath(folder->id, folder->path);
        if (shared)
            sharedPath = folder->path;
        // Its icon and ignore patterns stay until the daemon has taken the removal: a removal that
        // never reaches it leaves the folder syncing, and the user's patterns must still apply.
        mRemovals.append(FolderRemoval{folder, shared, false});
        folders.removeAt(i);
        foldersLookupDict.remove(folder->id);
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

void Configuration::MarkRemovalsPosted()
{
    for (qsizetype i = mRemovals.size() - 1; i >= 0; --i) {
        // Added again meanwhile: the files are that folder's now.
        if (HasFolderWithID(mRemovals[i].folder->id))
            mRemovals.removeAt(i);
        else
            mRemovals[i].posted = true;
    }
}

void Configuration::RemovalsGoAgain()
{
    for (FolderRemoval& removal : mRemovals)
        removal.posted = false;
}

void Configuration::SettleRemovals(const QJsonObject& held)
{
    if (mRemovals.isEmpty())
        return;
    QSet<QString> listed;
    for (const QJsonValue& folder : held.value(QLatin1String("folders")).toArray())
        listed.insert(folder.toObject().value(QLatin1String("id")).toString());
    for (qsizetype i = mRemovals.size() - 1; i >= 0; --i) {
        const FolderRemoval removal = mRemovals[i];
        if (!removal.posted)
            continue;
        mRemovals.removeAt(i);
        const FolderPtr& folder = removal.folder;
        if (listed.contains(folder->id)) {
            App::tracelog(TraceName(QStringLiteral("removal of folder %1 not taken; its files stay")).arg(folder->id));
            continue;
        }
        if (removal.sharedPath || OtherFoldersUseThisPath(folder->id, folder->path))
            continue;
        Guarded(QStringLiteral("RemoveFolderFiles"), [&folder] {
            folder->RemoveCustomIcon();
            folder->removeIgnoredFilesList();
        });
    }
}

void Configuration::DropRemovals(bool postedOnly)
{
    for (qsizetype i = mRemovals.size() - 1; i >= 0; --i) {
        if (postedOnly && !mRemovals[i].posted)
            continue;
        App::tracelog(TraceName(QStringLiteral("removal of folder %1 not taken; its files stay")).arg(mRemovals[i].folder->id));
        mRemovals.removeAt(i);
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

} // namespace tavrin
