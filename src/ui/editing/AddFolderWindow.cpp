/*
 * Runs the add folder dialog in its three modes and turns the result into a configuration entry.
 * Each constructor stores its invitation or dropped folder before Event_Open, which picks the mode
 * from them and arranges the panes. SaveFolder validates, writes the pane values into an entry,
 * hands it to the configuration client and closes the window only when the entry was taken. The
 * folder ID and sharing device of an invitation are read from the invitation itself, not from the
 * fields.
 */
#include "ui/editing/AddFolderWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/FolderPathIdentity.h"
#include "platform/OutsideText.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "ui/editing/PaneControls.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/editing/FolderSharingContainerControl.h"
#include "ui/editing/FolderVersioningContainerControl.h"
#include "ui/widgets/CheckedDeviceListController.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"

#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

namespace {
// How much taller the window and the Folder Info pane are with the invitation labels.
constexpr int kInvitationExtraHeight = 48;
} // namespace

QString AddFolderWindow::kFolderWindowTitleAddLS(const QString& language)
{
    return PaneControls::Constant("AddFolderWindow", "kFolderWindowTitleAddLS", "Add Folder", language);
}

QString AddFolderWindow::kFolderPathInviteHint(const QString& language)
{
    return PaneControls::Constant("AddFolderWindow", "kFolderPathInviteHint",
                                  "Choose a folder on your device to sync with remote folder", language);
}

QString AddFolderWindow::kFolderIDConfiguredLS(const QString& language)
{
    return PaneControls::Constant("AddFolderWindow", "kFolderIdConfiguredLS",
                                  "A folder with this folder ID is already synchronised by tavrin.", language);
}

QString AddFolderWindow::kFolderPathMissingLS(const QString& language)
{
    return PaneControls::Constant("AddFolderWindow", "kFolderPathMissingLS",
                                  "The folder %1 no longer exists. Please choose another folder.", language);
}

QString AddFolderWindow::kFolderPathConfiguredLS(const QString& language)
{
    return PaneControls::Constant("AddFolderWindow", "kFolderPathConfiguredLS",
                                  "This folder is already synchronised by tavrin. Please choose another folder.",
                                  language);
}

AddFolderWindow::AddFolderWindow(QWidget* parent) : FolderWindowBase(kFolderWindowTitleAddLS(), parent)
{
    setObjectName(QStringLiteral("AddFolderWindow"));
    Event_Open();
}

AddFolderWindow::AddFolderWindow(const FolderInvitePtr& invite, QWidget* parent)
    : FolderWindowBase(kFolderWindowTitleAddLS(), parent), folderInvite(invite)
{
    setObjectName(QStringLiteral("AddFolderWindow"));
    // The invitation is set in the initializer list because Event_Open, called from the body,
    // already asks thisIsAnInvitation.
    Event_Open();
}

AddFolderWindow::AddFolderWindow(const QString& droppedFolder, QWidget* parent)
    : FolderWindowBase(kFolderWindowTitleAddLS(), parent), passedFolder(droppedFolder)
{
    setObjectName(QStringLiteral("AddFolderWindow"));
    Event_Open();
}

void AddFolderWindow::Event_Open()
{
    App::tracelog(QStringLiteral("AddFolderWindow.Open"));
    SelectFolderContainerControl* info = SelectFolderContainer;
    if (thisIsAnInvitation()) {
        // Invitation texts are shown as they are and never become part of a path.
        info->SelectFolderField->setText(folderInvite->name);
        info->FolderIDField->setText(folderInvite->id);
        info->PreserveFolderID = true;

        ChooseDevicesContainer->setEnabled(false);
        ChooseDevicesContainer->hide();
        // The hidden chooser still reports its width, from which the new window width and bar
        // position are worked out. With a chooser 300 wide, the window becomes 320 narrower and
        // the bar moves 300 to the left.
        const int chooserWidth = ChooseDevicesContainer->width();
        const int barLeft = AddFolderOKCancelButton->x();
        const int width = this->width() - chooserWidth - 20;
        AddFolderOKCancelButton->move(barLeft - chooserWidth, AddFolderOKCancelButton->y());

        info->SelectFolderPathField->setPlaceholderText(kFolderPathInviteHint());
        info->SelectFolderPathField->setToolTip(kFolderPathInviteHint());
        info->SelectFolderButton->setToolTip(kFolderPathInviteHint());

        const int height = this->height() + kInvitationExtraHeight;
        // Equal minimum and maximum widths fix the width, while the height can still grow from
        // here up to 9999.
        setMinimumSize(width, height);
        setMaximumSize(width, 9999);
        resize(width, height);
        // The bar and the versioning and sharing panes go down by the same 48 that the window
        // gained, which makes room for the invitation labels in the Folder Info pane.
        AddFolderOKCancelButton->move(AddFolderOKCancelButton->x(), AddFolderOKCancelButton->y() + kInvitationExtraHeight);
        info->resize(info->width(), 180);
        FolderVersioningContainer->move(20, FolderVersioningContainer->y() + kInvitationExtraHeight);
        FolderSharingContainer->move(20, FolderSharingContainer->y() + kInvitationExtraHeight);

        info->DeviceNameLabel->setText(OutsideText::OnItsOwn(folderInvite->deviceName));
        info->DeviceIDLabel->setText(OutsideText::OnItsOwn(folderInvite->deviceID));
    } else {
        // The device list is made here for the other two modes only; for an invitation SaveFolder
        // does not ask the controller for ticked devices.
        MakeDeviceList();
        HideInvitationLabels();
        if (!passedFolder.isEmpty())
            info->AcceptFolder(passedFolder, true);
    }
    // Comes last, once the moves and resizes of either mode are done, so the layout captured is
    // the final one.
    CaptureLayout();
}

bool AddFolderWindow::ValidateFields()
{
    if (!FolderWindowBase::ValidateFields())
        return false;
    // The folder was there when it was chosen or dropped; it may have gone since, and a folder
    // added on a missing path would be listed as if all were well.
    const QString chosenPath = SelectFolderContainer->SelectFolderPathField->text();
    // isDir is false for a plain file as well as for a missing path, so both are refused with the
    // same warning.
    if (!QFileInfo(chosenPath).isDir()) {
        tavrin::MessageBoxes::ShowWarning(kFolderPathMissingLS().arg(tavrin::OutsideText::Path(chosenPath)));
        return false;
    }
    if (!thisIsAnInvitation() && !RequireOwnDeviceID())
        return false;
    const Configuration* config = Configuration::GetInstance();
    // For an invitation the ID comes from the invitation, the same source SaveFolder uses, so the
    // ID checked is the ID added.
    const QString id = thisIsAnInvitation() ? folderInvite->id : SelectFolderContainer->FolderIDField->text();
    if (config->HasFolderWithID(id)) {
        tavrin::MessageBoxes::ShowWarning(kFolderIDConfiguredLS());
        return false;
    }
    const QString path = SelectFolderContainer->SelectFolderPathField->text();
    // Null entries are skipped, and paths are compared through FolderPathIdentity instead of as
    // plain strings. The first match ends the check.
    for (const Configuration::FolderPtr& configured : config->folders) {
        if (configured && FolderPathIdentity::Same(configured->path, path)) {
            tavrin::MessageBoxes::ShowWarning(kFolderPathConfiguredLS());
            return false;
        }
    }
    return true;
}

void AddFolderWindow::SaveFolder()
{
    if (!ValidateFields())
        return;
    QVariantMap entry;
    entry.insert(QStringLiteral("id"), thisIsAnInvitation() ? folderInvite->id : SelectFolderContainer->FolderIDField->text());
    FolderConfigurationEntry::PaneValues values = PaneValues();
    // An invitation is shared with the inviting device alone.
    values.deviceIDs = thisIsAnInvitation() ? QStringList{folderInvite->deviceID} : controller->GetCheckedDeviceIDs();
    FolderConfigurationEntry::Write(entry, values, FolderConfigurationEntry::Versioning::NoneWritesNothing);
    // Stored before the add is tried, so after a refused add this member still holds the refused
    // entry, until the next valid save replaces it.
    folder = entry;
    // A refused add (the settings have not been read yet) leaves the window open and the
    // invitation pending.
    if (!Configuration::GetInstance()->AddNewFolder(QJsonObject::fromVariantMap(folder)))
        return;
    // The mark reaches the pending list because the invitation is shared; it stays unset when the
    // window is cancelled or the add refused.
    if (thisIsAnInvitation())
        folderInvite->accepted = true;
    done(QDialog::Accepted);
}

void AddFolderWindow::ShowModal(const FolderInvitePtr& invite)
{
    AddFolderWindow window(invite);
    ModalSeam::Exec(window);
}

void AddFolderWindow::ShowModal(const QString& droppedFolder)
{
    // The window lives on the stack in either branch, so it is destroyed once the modal call
    // returns.
    if (droppedFolder.isEmpty()) {
        AddFolderWindow window;
        ModalSeam::Exec(window);
    } else {
        AddFolderWindow window(droppedFolder);
        ModalSeam::Exec(window);
    }
}

} // namespace tavrin
