#pragma once

#include "ui/editing/FolderWindowBase.h"

#include <QString>
#include <QVariantMap>

#include <memory>

class QPushButton;

namespace tavrin {

class Folder;

// The dialog in which the user changes one configured folder, or removes it. It shows the
// folder's configuration entry in the panes of the add folder window; OK writes the edited
// values back into that entry (its "id" and every key the window does not show stay), hands it
// to the configuration client in place of the folder, then publishes and posts the
// configuration once. Versioning None removes the folder's versioning.
class EditFolderWindow : public FolderWindowBase {
    Q_OBJECT
public:
    // A value of the wrong kind in the entry raises TypeMismatchException.
    explicit EditFolderWindow(const QVariantMap& folderEntry, QWidget* parent = nullptr);

    QPushButton* RemoveFolderButton = nullptr;

    // The checks of every folder window, then this device's ID and that the configuration still
    // holds the folder (otherwise a warning; the window stays open with the edits).
    bool ValidateFields() override;
    // Asks, and removes the folder from the configuration; the window closes on a yes.
    bool RemoveFolder();
    // Pauses the folder record (after a question) or resumes it, and posts the configuration.
    void PauseOrResumeFolder();

    // The folder's entry: as given, and after a save with the edits written into it.
    QVariantMap folder;
    // The configuration's record of the folder when the window was made; none when unknown.
    std::shared_ptr<Folder> folderObject;
    // The device IDs the folder was shared with, each under itself; empty without "devices".
    QVariantMap deviceIDLookupDict;

    static QString kFolderNotConfiguredLS(const QString& language = {});
    static void Show(const QVariantMap& folderEntry);

protected:
    void SaveFolder() override;

private:
    void Event_Open();
    QString FolderID() const;
    // The ticked devices, those the folder was shared with first, in the entry's order.
    QStringList CheckedDevicesInOrder() const;

    QStringList mSharedWith;
    // The versioning pane as loaded; a save that finds it so keeps the folder's versioning.
    FolderConfigurationEntry::PaneValues mLoaded;
    // The entry as the window was opened with it: a save changes only what differs from it.
    QVariantMap mOpened;
};

} // namespace tavrin
