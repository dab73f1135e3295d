/*
 * Edits or removes one configured device, described by a dictionary entry given at construction.
 * The constructor fills the inherited fields from that entry and keeps the opening ID and name,
 * then Event_Open ticks the folders for that ID. SaveDevice validates the fields, lets
 * AnythingChanged compare the controls with the opening values, and sends the configuration just
 * the parts whose flag is set. The remove button runs through EditingHandler::Run, and both a save
 * and a confirmed removal end in done().
 */
#include "ui/editing/EditDeviceWindow.h"

#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/PaneControls.h"
#include "ui/main/CheckedFolderListController.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"
#include "ui/widgets/RemovalQuestions.h"

#include <QLineEdit>
#include <QPushButton>

namespace tavrin {

QString EditDeviceWindow::kEditDeviceLS(const QString& language)
{
    return PaneControls::Constant("EditDeviceWindow", "kEditDeviceLS", "Edit Device", language);
}

QString EditDeviceWindow::kDeleteDeviceHint(const QString& language)
{
    return PaneControls::Constant("EditDeviceWindow", "kDeleteDeviceHint", "Remove this device from the local system",
                                  language);
}

QString EditDeviceWindow::kValidDeviceNameRequiredLS(const QString& language)
{
    return PaneControls::Constant("EditDeviceWindow", "kValidDeviceNameRequiredLS", nullptr, language);
}

QString EditDeviceWindow::kValidMachineIDRequiredLS(const QString& language)
{
    return PaneControls::Constant("EditDeviceWindow", "kValidMachineIdRequiredLS", nullptr, language);
}

EditDeviceWindow::EditDeviceWindow(const QVariantMap& deviceEntry, QWidget* parent)
    : DeviceWindowBase("EditDeviceWindow", parent), device(deviceEntry)
{
    setWindowTitle(kEditDeviceLS());
    setMinimumSize(680, 438);

    // The ID of a configured device is not edited here.
    AddDeviceIDTextField->setReadOnly(true);
    AddDeviceIDTextField->setPlaceholderText(QString());
    AddDeviceIDTextField->setToolTip(QString());

    RemoveDeviceButton = new QPushButton(QStringLiteral("Remove Device"), this);
    RemoveDeviceButton->setGeometry(20, 398, 120, 20);
    // A push button in a dialog is auto-default unless told otherwise, and Enter could then press
    // this one and start a removal.
    RemoveDeviceButton->setAutoDefault(false);
    RemoveDeviceButton->setToolTip(kDeleteDeviceHint());
    setTabOrder(AddDeviceButton, RemoveDeviceButton);
    mAnchors.Add(RemoveDeviceButton, Qt::LeftEdge | Qt::BottomEdge);
    connect(RemoveDeviceButton, &QPushButton::clicked, this, [this] {
        EditingHandler::Run(QStringLiteral("EditDeviceWindow.RemoveDeviceButton_Action"),
                            [this] { RemoveDeviceButton_Action(); });
    });

    // The opening ID and name are stored before Event_Open, which looks up the ticked folders by
    // originalID, and they are the baseline AnythingChanged compares against.
    originalID = device.value(QStringLiteral("deviceID")).toString();
    AddDeviceIDTextField->setText(originalID);
    originalName = device.value(QStringLiteral("name")).toString();
    AddDeviceNameTextField->setText(originalName);
    introBy = device.value(QStringLiteral("introducedBy")).toString();
    Event_Open();
}

void EditDeviceWindow::Event_Open()
{
    App::tracelog(QStringLiteral("EditDeviceWindow.Open"));
    MakeFolderList();
    controller->SetCheckedFoldersForDevice(originalID);
    AddDeviceButton->SetActionButtonText(kSaveLS());
    AddDeviceButton->SetCancelButtonText(kCancelLS());
    CaptureLayout();
}

bool EditDeviceWindow::AnythingChanged()
{
    // The comparison is exact, so a changed letter case or an added blank in the name counts as a
    // change. SaveDevice reads the flags after this call to choose its updates.
    if (AddDeviceNameTextField->text() != originalName)
        nameChanged = true;
    if (AddDeviceIDTextField->text() != originalID)
        IDChanged = true;
    if (controller->CheckedFoldersChanged())
        FoldersChanged = true;
    return nameChanged || IDChanged || FoldersChanged;
}

void EditDeviceWindow::SaveDevice()
{
    const QString name = AddDeviceNameTextField->text();
    const QString id = AddDeviceIDTextField->text();
    if (!RequireName())
        return;
    if (!VerifyMachineID(id)) {
        RefuseID(kValidMachineIDRequiredLS());
        return;
    }
    if (!AnythingChanged()) {
        done(QDialog::Accepted);
        return;
    }
    Configuration* config = Configuration::GetInstance();
    // The ID goes first because the name and folder updates below address the device by the ID in
    // the field, not by originalID.
    if (IDChanged)
        config->UpdateDeviceID(originalID, id);
    if (nameChanged)
        config->UpdateDeviceName(id, name);
    if (FoldersChanged) {
        config->AddDeviceToFolders(controller->AddedFolderIDs, id, introBy);
        config->RemoveDeviceFromFolders(controller->RemovedFolderIDs, id);
    }
    config->ForceNotifyObservers();
    config->PostConfiguration();
    done(QDialog::Accepted);
}

void EditDeviceWindow::RemoveDeviceButton_Action()
{
    // A declined question leaves the window open with its edits.
    if (AskUserRemoveDevice(originalID))
        done(QDialog::Accepted);
}

void EditDeviceWindow::ShowModal(const QVariantMap& deviceEntry)
{
    // The window lives on the stack, so Exec must run it to its end before this method returns.
    EditDeviceWindow window(deviceEntry);
    ModalSeam::Exec(window);
}

} // namespace tavrin
