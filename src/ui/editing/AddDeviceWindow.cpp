/*
 * Fills the add dialog when it is made and turns its fields into a new device on OK. Both
 * constructors end in Event_Open, which prepares the texts and the folder list and copies an
 * invitation into the fields. SaveDevice then checks name and ID one after the other, passes them
 * with the ticked folders to the configuration client and closes the window only if that succeeds.
 */
#include "ui/editing/AddDeviceWindow.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/editing/PaneControls.h"
#include "ui/main/CheckedFolderListController.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"

#include <QLineEdit>

namespace tavrin {

QString AddDeviceWindow::kAddDeviceLS(const QString& language)
{
    return PaneControls::Constant("AddDeviceWindow", "kAddDeviceLS", "Add Device", language);
}

QString AddDeviceWindow::kValidDeviceNameRequiredLS(const QString& language)
{
    return PaneControls::Constant("AddDeviceWindow", "kValidDeviceNameRequiredLS", nullptr, language);
}

QString AddDeviceWindow::kValidMachineIDRequiredLS(const QString& language)
{
    // The lookup key is spelled with Id, unlike the method's name; the text is found by the key.
    return PaneControls::Constant("AddDeviceWindow", "kValidMachineIdRequiredLS", nullptr, language);
}

QString AddDeviceWindow::kDeviceAlreadyConfiguredLS(const QString& language)
{
    return PaneControls::Constant("AddDeviceWindow", "kDeviceAlreadyConfiguredLS",
                                  "A device with this device ID is already part of tavrin.", language);
}

QString AddDeviceWindow::kOwnDeviceIDLS(const QString& language)
{
    return PaneControls::Constant("AddDeviceWindow", "kOwnDeviceIdLS",
                                  "This is the device ID of this device. Please enter the device ID of the remote system.",
                                  language);
}

AddDeviceWindow::AddDeviceWindow(QWidget* parent) : DeviceWindowBase("AddDeviceWindow", parent)
{
    Event_Open();
}

AddDeviceWindow::AddDeviceWindow(const DeviceInvitePtr& invite, QWidget* parent)
    : DeviceWindowBase("AddDeviceWindow", parent), deviceInvite(invite)
{
    Event_Open();
}

void AddDeviceWindow::Event_Open()
{
    App::tracelog(QStringLiteral("AddDeviceWindow.Open"));
    setWindowTitle(kAddDeviceLS());
    setFixedSize(680, 438);
    AddDeviceButton->SetActionButtonText(kAddLS());
    AddDeviceButton->SetCancelButtonText(kCancelLS());
    AddDeviceIDTextField->setReadOnly(thisIsAnInvitation());

    MakeFolderList();
    if (thisIsAnInvitation()) {
        AddDeviceNameTextField->setText(deviceInvite->name);
        AddDeviceIDTextField->setText(deviceInvite->id);
    }
    // Comes after the fixed size is set, so the anchors record their distances at 680 by 438.
    CaptureLayout();
}

void AddDeviceWindow::SaveDevice()
{
    const QString name = AddDeviceNameTextField->text();
    // Trimmed once here, so the checks, the comparison with configured devices and the added entry
    // use the same ID.
    const QString id = AddDeviceIDTextField->text().trimmed();
    if (!RequireName())
        return;
    if (!HasValidDeviceIDChecks(id)) {
        RefuseID(kValidMachineIDRequiredLS());
        return;
    }
    if (!mMyID.isEmpty() && SameDeviceID(id, mMyID)) {
        RefuseID(kOwnDeviceIDLS());
        return;
    }
    Configuration* config = Configuration::GetInstance();
    if (config->HasDeviceWithID(id)) {
        RefuseID(kDeviceAlreadyConfiguredLS());
        return;
    }
    // A refused add (the settings have not been read yet) leaves the window open and the
    // invitation pending.
    if (!config->AddNewDevice(id, name, controller->GetCheckedFolderIDs()))
        return;
    // Set only after the add succeeded: the flag is what lets Invitations drop the invitation from
    // its pending list. The invitation is shared, so the mark outlives this window.
    if (thisIsAnInvitation())
        deviceInvite->accepted = true;
    done(QDialog::Accepted);
}

void AddDeviceWindow::ShowModal(const DeviceInvitePtr& invite)
{
    // A null invitation leaves thisIsAnInvitation false, which gives empty fields and an editable
    // ID.
    AddDeviceWindow window(invite);
    ModalSeam::Exec(window);
}

} // namespace tavrin
