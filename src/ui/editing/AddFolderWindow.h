#pragma once

#include "ui/activity/FolderInvite.h"
#include "ui/editing/FolderWindowBase.h"

#include <QString>
#include <QVariantMap>

namespace tavrin {

// The modal dialog in which the user adds one synchronised folder. Three modes, fixed when it is
// made: an accepted folder invitation (the folder ID and the inviting device come from the
// invitation, the device chooser is hidden), a folder dropped on the main window's folder list
// (accepted into the Folder Info pane before the window shows), and a plain add. OK validates,
// builds the folder configuration entry and hands it to the configuration client, which
// publishes and posts the configuration; an invitation is then marked accepted.
class AddFolderWindow : public FolderWindowBase {
    Q_OBJECT
public:
    explicit AddFolderWindow(QWidget* parent = nullptr);
    explicit AddFolderWindow(const FolderInvitePtr& invite, QWidget* parent = nullptr);
    // A folder dropped on the main window's list (its nesting questions were asked there).
    explicit AddFolderWindow(const QString& droppedFolder, QWidget* parent = nullptr);

    bool thisIsAnInvitation() const { return folderInvite != nullptr; }
    // The checks of every folder window, then that the chosen folder still exists, this device's
    // ID (not needed for an invitation) and that neither the folder ID nor the path is configured
    // already.
    bool ValidateFields() override;

    // The entry built by the last save; empty before.
    QVariantMap folder;
    FolderInvitePtr folderInvite;
    QString passedFolder;

    static QString kFolderWindowTitleAddLS(const QString& language = {});
    static QString kFolderPathInviteHint(const QString& language = {});
    static QString kFolderIDConfiguredLS(const QString& language = {});
    static QString kFolderPathConfiguredLS(const QString& language = {});
    static QString kFolderPathMissingLS(const QString& language = {});

    // Makes the window for each way in and shows it modally; returns once it has closed.
    static void ShowModal(const FolderInvitePtr& invite);
    // An empty path: the plain window.
    static void ShowModal(const QString& droppedFolder);

protected:
    void SaveFolder() override;

private:
    void Event_Open();
};

} // namespace tavrin
