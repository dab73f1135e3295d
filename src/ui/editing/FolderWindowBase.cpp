/*
 * Assembles the panes, the device chooser and the button bar of a folder window and carries values
 * between the panes and a PaneValues record. A subclass supplies SaveFolder, which the button
 * bar's Action signal runs through EditingHandler::Run. No check comes before that call, so
 * SaveFolder itself has to call ValidateFields. The constructor leaves the device list unfilled
 * and the anchors uncaptured: a subclass calls MakeDeviceList for the first and CaptureLayout for
 * the second, once its layout is settled. From then on resizeEvent passes each new size to the
 * anchors.
 */
#include "ui/editing/FolderWindowBase.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "common/ConnectionSettings.h"
#include "config/client/Configuration.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/FolderSharingContainerControl.h"
#include "ui/editing/FolderVersioningContainerControl.h"
#include "ui/editing/PaneControls.h"
#include "ui/editing/SelectFolderContainerControl.h"
#include "ui/widgets/CheckedDeviceListController.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/OKCancelButton.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

// The lookup key ends in kOwnDeviceIdUnknownLS, with "Id", while the method is spelled with "ID".
// The string decides which entry is looked up, so search for that spelling.
QString FolderWindowBase::kOwnDeviceIDUnknownLS(const QString& language)
{
    return PaneControls::Constant("FolderWindowBase", "kOwnDeviceIdUnknownLS",
                                  "This device's ID is not known yet, so the folder cannot be saved. Please try again "
                                  "once tavrin is connected to tavrind.",
                                  language);
}

FolderWindowBase::FolderWindowBase(const QString& title, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(title);
    // With CustomizeWindowHint Qt adds no default title bar buttons, so just the hints named here
    // apply: a title and a maximize button, but no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMaximizeButtonHint);
    setModal(true);
    resize(1012, 516);
    // Equal minimum and maximum widths pin the width at 1012, while the height may run from 516 to
    // 9999. Maximizing is therefore held to that width too.
    setMinimumSize(1012, 516);
    setMaximumSize(1012, 9999);

    SelectFolderContainer = new SelectFolderContainerControl(this);
    SelectFolderContainer->setGeometry(20, 20, 560, 138);
    SelectFolderContainer->PreserveFolderID = false;
    SelectFolderContainer->ActualFolderName.clear();
    FolderSharingContainer = new FolderSharingContainerControl(this);
    FolderSharingContainer->setGeometry(20, 170, 560, 172);
    ChooseDevicesContainer = new ChooseDevicesContainerControl(this);
    ChooseDevicesContainer->setGeometry(600, 20, 392, 444);
    AddFolderOKCancelButton = new OKCancelButton(this);
    AddFolderOKCancelButton->setGeometry(780, 464, 212, 52);
    FolderVersioningContainer = new FolderVersioningContainerControl(this);
    FolderVersioningContainer->setGeometry(20, 354, 560, 110);

    // The chooser and the button bar are created before the versioning pane, so tabbing in
    // creation order would reach them too early. This chain puts the three left-hand panes first.
    setTabOrder(SelectFolderContainer, FolderSharingContainer);
    setTabOrder(FolderSharingContainer, FolderVersioningContainer);
    setTabOrder(FolderVersioningContainer, ChooseDevicesContainer);
    setTabOrder(ChooseDevicesContainer, AddFolderOKCancelButton);

    // Only these two are anchored; the left-hand panes keep their fixed places. When the height
    // goes from 516 to 616, the four edges ask for a chooser 100 taller, and the bottom edge asks
    // for a button bar 100 lower.
    mAnchors.Add(ChooseDevicesContainer, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    mAnchors.Add(AddFolderOKCancelButton, Qt::RightEdge | Qt::BottomEdge);

    // The class name is read when the button is pressed, not during construction, when
    // metaObject() would still answer for this base class. The section call keeps what follows the
    // last "::", so "tavrin::FolderWindowBase" would give
    // "FolderWindowBase.AddFolderOKCancelButton_Action". A subclass needs Q_OBJECT to appear under
    // its own name.
    connect(AddFolderOKCancelButton, &OKCancelButton::Action, this, [this] {
        EditingHandler::Run(QString::fromLatin1(metaObject()->className()).section(QStringLiteral("::"), -1)
                                + QStringLiteral(".AddFolderOKCancelButton_Action"),
                            [this] { SaveFolder(); });
    });
    connect(AddFolderOKCancelButton, &OKCancelButton::CancelAction, this, [this] { done(QDialog::Rejected); });
}

// Qt calls this for Escape. It ends in the same done() call as the Cancel button, so an override
// of done() sees both ways out.
void FolderWindowBase::reject()
{
    done(QDialog::Rejected);
}

// The constructor registers the anchored widgets but does not call this, so a subclass has to do
// so after its last change to the layout.
void FolderWindowBase::CaptureLayout()
{
    mAnchors.Capture(size());
}

void FolderWindowBase::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    mAnchors.Apply(size());
}

// Copies texts as typed, with no conversion or check; ValidateFields does the testing. The keep,
// clean out and command texts are all taken, whichever row is selected, so the row tells which of
// them counts.
FolderConfigurationEntry::PaneValues FolderWindowBase::PaneValues() const
{
    FolderConfigurationEntry::PaneValues values;
    values.path = SelectFolderContainer->SelectFolderPathField->text();
    values.name = SelectFolderContainer->SelectFolderField->text();
    values.actualFolderName = SelectFolderContainer->ActualFolderName;
    values.folderTypeRow = FolderSharingContainer->FolderTypePopupMenu->currentIndex();
    values.pullOrderRow = FolderSharingContainer->FilePullOrderPopupMenu->currentIndex();
    values.minDiskFreeText = FolderSharingContainer->MinimumDiskFreeField->text();
    values.minDiskFreeUnit = FolderSharingContainer->MinimumDiskFreePopupMenu->currentText();
    values.rescanIntervalText = FolderSharingContainer->RescanIntervalField->text();
    values.paused = FolderSharingContainer->PauseCheckbox->isChecked();
    values.versioningRow = FolderVersioningContainer->FolderTypePopupMenu->currentIndex();
    values.keepText = FolderVersioningContainer->KeepTextField->text();
    values.cleanOutText = FolderVersioningContainer->CleanOutTextField->text();
    values.commandText = FolderVersioningContainer->CommandTextField->text();
    return values;
}

// The reverse of PaneValues() for the visible controls. It does not touch ActualFolderName, which
// a caller has to set for itself if PaneValues() is to return it.
void FolderWindowBase::ShowPaneValues(const FolderConfigurationEntry::PaneValues& values)
{
    SelectFolderContainer->SelectFolderField->setText(values.name);
    SelectFolderContainer->SelectFolderPathField->setText(values.path);
    FolderSharingContainer->FolderTypePopupMenu->setCurrentIndex(values.folderTypeRow);
    FolderSharingContainer->FilePullOrderPopupMenu->setCurrentIndex(values.pullOrderRow);
    FolderSharingContainer->MinimumDiskFreeField->setText(values.minDiskFreeText);
    // The unit travels as text, not as a row number, so it has to be turned back into a row here.
    FolderSharingContainer->MinimumDiskFreePopupMenu->setCurrentIndex(
        FolderConfigurationEntry::RowForUnit(values.minDiskFreeUnit));
    FolderSharingContainer->RescanIntervalField->setText(values.rescanIntervalText);
    FolderSharingContainer->PauseCheckbox->setChecked(values.paused);
    // The fields first: choosing the row shows the page of a field that already holds its text.
    FolderVersioningContainer->KeepTextField->setText(values.keepText);
    FolderVersioningContainer->CleanOutTextField->setText(values.cleanOutText);
    FolderVersioningContainer->CommandTextField->setText(values.commandText);
    FolderVersioningContainer->FolderTypePopupMenu->setCurrentIndex(values.versioningRow);
}

void FolderWindowBase::MakeDeviceList()
{
    devices = Configuration::GetInstance()->GetDevicesDict();
    controller = new CheckedDeviceListController(ChooseDevicesContainer->DeviceListbox);
    // Makes the window the controller's owner, so it lives until the window is destroyed. The list
    // and the search field then share this one controller, and both are connected to it before
    // Update hands over the devices.
    controller->setParent(this);
    ChooseDevicesContainer->DeviceListbox->controller = controller;
    ChooseDevicesContainer->SearchTextField->controller = controller;
    controller->Update(devices);
}

// Shrinks the pane and its group box together from 138 to 132. The pane starts at y 20, so it now
// ends at 152 instead of 158, and the gap to the sharing pane at 170 grows from 12 to 18.
void FolderWindowBase::HideInvitationLabels()
{
    SelectFolderContainer->resize(SelectFolderContainer->width(), 132);
    SelectFolderContainer->SelectFolderGroupBox->resize(SelectFolderContainer->SelectFolderGroupBox->width(), 132);
    for (QLabel* label : {SelectFolderContainer->DeviceNameLabel, SelectFolderContainer->DeviceIDLabel,
                          SelectFolderContainer->InviteFromLabel}) {
        label->setEnabled(false);
        label->hide();
    }
}

bool FolderWindowBase::RequireOwnDeviceID()
{
    if (!mMyID.isEmpty())
        return true;
    tavrin::MessageBoxes::ShowWarning(kOwnDeviceIDUnknownLS());
    return false;
}

// Stops at the first failure, so the user gets one warning at a time, from the path down to the
// versioning field. A missing path answers false even if a folder is then picked in the dialog, so
// the user has to confirm again.
bool FolderWindowBase::ValidateFields()
{
    if (SelectFolderContainer->SelectFolderPathField->text().isEmpty()) {
        tavrin::MessageBoxes::ShowWarning(QStringLiteral("Please select a folder."));
        SelectFolderContainer->OpenSelectFolder();
        return false;
    }
    FolderSharingContainerControl* sharing = FolderSharingContainer;
    if (!PaneControls::RequireField(FolderConfigurationEntry::CheckRescanInterval(sharing->RescanIntervalField->text()),
                                    sharing->RescanIntervalField, sharing->RescanIntervalLabel))
        return false;
    // The unit goes in with the number, so the check can judge 150 as a percentage differently
    // from 150 as an amount.
    if (!PaneControls::RequireField(FolderConfigurationEntry::CheckMinDiskFree(sharing->MinimumDiskFreeField->text(),
                                                                               sharing->MinimumDiskFreePopupMenu->currentText()),
                                    sharing->MinimumDiskFreeField, sharing->MinimumDiskFreeLabel))
        return false;
    return FolderVersioningContainer->ValidateFields();
}

} // namespace tavrin
