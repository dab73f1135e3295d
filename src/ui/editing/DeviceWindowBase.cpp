/*
 * Builds the device dialog's controls, wires its buttons and keeps the layout in step with the
 * window size. A derived window calls MakeFolderList for the list's controller and, once its size
 * is final, CaptureLayout; resizes before that move nothing. OK runs the derived SaveDevice, which
 * can use RequireName and RefuseID to report a bad field and stay open, while Cancel and Escape
 * close the window as rejected.
 */
#include "ui/editing/DeviceWindowBase.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "config/client/Configuration.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/editing/EditingHandler.h"
#include "ui/editing/PaneControls.h"
#include "ui/main/CheckedFolderListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/OKCancelButton.h"

#include <QLabel>
#include <QLineEdit>

namespace tavrin {

// Only the pointer to owner is kept, and texts are looked up with it later too, so it must outlive
// the window; a string literal does.
DeviceWindowBase::DeviceWindowBase(const char* owner, QWidget* parent) : QDialog(parent), mOwner(owner)
{
    setObjectName(QLatin1String(owner));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
    resize(680, 438);

    const QString nameHint = Text("kDeviceNameFieldHint",
                                  "Name this device with a value you will recognize in the device listing.");
    const QString idHint = Text("kDeviceIDFieldHint", "Enter the device ID of the remote system");
    AddDeviceNameLabel = PaneControls::Label(this, Text("kNameLS", "Name"), QRect(20, 20, 80, 20));
    AddDeviceNameTextField = PaneControls::Field(this, QString(), QRect(112, 19, 548, 22), nameHint);
    AddDeviceNameTextField->setPlaceholderText(nameHint);
    AddDeviceIDLabel = PaneControls::Label(this, Text("kDeviceIdLS", "Device ID"), QRect(20, 54, 80, 20), Qt::AlignLeft,
                                           idHint);
    AddDeviceIDTextField = PaneControls::Field(this, QString(), QRect(112, 53, 548, 22), idHint);
    AddDeviceIDTextField->setPlaceholderText(idHint);
    ChooseFoldersContainer = new ChooseFoldersContainerControl(this);
    ChooseFoldersContainer->setGeometry(20, 86, 640, 300);
    AddDeviceButton = new OKCancelButton(this);
    // In the 680 by 438 window the bar ends at 660 and 438, so it sits 20 from the right edge and
    // on the bottom edge; the anchors keep these gaps.
    AddDeviceButton->setGeometry(448, 384, 212, 54);

    setTabOrder(AddDeviceNameTextField, AddDeviceIDTextField);
    setTabOrder(AddDeviceIDTextField, ChooseFoldersContainer->SearchTextField);
    setTabOrder(ChooseFoldersContainer->SearchTextField, ChooseFoldersContainer->FolderListbox);
    setTabOrder(ChooseFoldersContainer->FolderListbox, AddDeviceButton);

    mAnchors.Add(AddDeviceNameTextField, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    mAnchors.Add(AddDeviceIDTextField, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    mAnchors.Add(ChooseFoldersContainer, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);
    mAnchors.Add(AddDeviceButton, Qt::RightEdge | Qt::BottomEdge);

    connect(AddDeviceButton, &OKCancelButton::Action, this, [this] {
        // SaveDevice is virtual and is called at the click, not during construction, so the
        // derived window's version runs.
        EditingHandler::Run(QLatin1String(mOwner) + QStringLiteral(".AddDeviceButton_Action"), [this] { SaveDevice(); });
    });
    connect(AddDeviceButton, &OKCancelButton::CancelAction, this, [this] { done(QDialog::Rejected); });
}

QString DeviceWindowBase::Text(const char* name, const char* defaultText) const
{
    return PaneControls::Constant(mOwner, name, defaultText, QString());
}

void DeviceWindowBase::reject()
{
    done(QDialog::Rejected);
}

void DeviceWindowBase::CaptureLayout()
{
    mAnchors.Capture(size());
}

void DeviceWindowBase::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    mAnchors.Apply(size());
}

void DeviceWindowBase::MakeFolderList()
{
    folders = Configuration::GetInstance()->GetFoldersDict();
    controller = new CheckedFolderListController(ChooseFoldersContainer->FolderListbox);
    // Parented to the window, so that it is deleted with it; the list and the search field just
    // receive the pointer.
    controller->setParent(this);
    // Without this the pane's click handler finds no controller and ignores clicks on the check
    // boxes.
    ChooseFoldersContainer->FolderListbox->controller = controller;
    ChooseFoldersContainer->SearchTextField->controller = controller;
    controller->Update(folders);
}

bool DeviceWindowBase::RequireName()
{
    if (!AddDeviceNameTextField->text().isEmpty())
        return true;
    tavrin::MessageBoxes::ShowWarning(Text("kValidDeviceNameRequiredLS", nullptr));
    AddDeviceNameTextField->setFocus(Qt::OtherFocusReason);
    return false;
}

void DeviceWindowBase::RefuseID(const QString& message)
{
    tavrin::MessageBoxes::ShowWarning(message);
    // The focus moves after the warning, so the user comes back to the field that needs
    // correcting.
    AddDeviceIDTextField->setFocus(Qt::OtherFocusReason);
}

} // namespace tavrin
