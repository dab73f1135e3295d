#pragma once

#include "ui/editing/Anchors.h"
#include "ui/editing/FolderConfigurationEntry.h"

#include <QDialog>
#include <QString>
#include <QVariantList>

namespace tavrin {

class CheckedDeviceListController;
class ChooseDevicesContainerControl;
class FolderSharingContainerControl;
class FolderVersioningContainerControl;
class OKCancelButton;
class SelectFolderContainerControl;

// What the add and edit folder windows share: the Folder Info, Sharing Settings and
// Versioning Settings panes, the device chooser, the button bar, their layout, the reading and
// showing of the panes' values and the checks before a save. A movable modal dialog without a
// close button; only its height can grow. Escape answers like Cancel.
class FolderWindowBase : public QDialog {
    Q_OBJECT
public:
    // In creation order.
    SelectFolderContainerControl* SelectFolderContainer = nullptr;
    FolderSharingContainerControl* FolderSharingContainer = nullptr;
    ChooseDevicesContainerControl* ChooseDevicesContainer = nullptr;
    OKCancelButton* AddFolderOKCancelButton = nullptr;
    FolderVersioningContainerControl* FolderVersioningContainer = nullptr;

    // The device check list's controller, made when the window opens (none for an invitation).
    CheckedDeviceListController* controller = nullptr;
    // The configured devices' entries, read when the window opens.
    QVariantList devices;

    // True when the fields allow a save: a folder is chosen (otherwise a warning, then the folder
    // dialog) and the versioning pane's field passes.
    virtual bool ValidateFields();

    // Shown when a save needs this device's ID and the daemon has not reported it yet.
    static QString kOwnDeviceIDUnknownLS(const QString& language = {});

    void reject() override;

protected:
    explicit FolderWindowBase(const QString& title, QWidget* parent = nullptr);

    // What the panes show now; deviceIDs stays empty.
    FolderConfigurationEntry::PaneValues PaneValues() const;
    void ShowPaneValues(const FolderConfigurationEntry::PaneValues& values);
    // Reads the configured devices and fills the device chooser with them, none ticked.
    void MakeDeviceList();
    // The Folder Info pane without its invitation labels, 132 high.
    void HideInvitationLabels();
    // False, after a warning, while this device's ID is unknown.
    bool RequireOwnDeviceID();
    // The layout of the current size becomes the one that resizing keeps.
    void CaptureLayout();

    virtual void SaveFolder() = 0;

    void resizeEvent(QResizeEvent* event) override;

    Anchors mAnchors;
};

} // namespace tavrin
