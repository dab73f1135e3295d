#pragma once

#include "ui/editing/Anchors.h"

#include <QDialog>
#include <QString>
#include <QVariantList>

class QLabel;
class QLineEdit;

namespace tavrin {

class CheckedFolderListController;
class ChooseFoldersContainerControl;
class OKCancelButton;

// What the add and edit device windows share: the name and device ID fields above the folder
// check list, the button bar, their layout and the filling of the folder list. Each window
// looks its texts up under its own class name. A movable modal dialog without a close button;
// Escape answers like Cancel.
class DeviceWindowBase : public QDialog {
    Q_OBJECT
public:
    QLabel* AddDeviceNameLabel = nullptr;
    QLineEdit* AddDeviceNameTextField = nullptr;
    QLabel* AddDeviceIDLabel = nullptr;
    QLineEdit* AddDeviceIDTextField = nullptr;
    ChooseFoldersContainerControl* ChooseFoldersContainer = nullptr;
    OKCancelButton* AddDeviceButton = nullptr;

    // The folder check list's controller, made when the window opens.
    CheckedFolderListController* controller = nullptr;
    // The configured folders' entries, read when the window opens.
    QVariantList folders;

    void reject() override;

protected:
    // owner: the class name the texts are looked up under.
    DeviceWindowBase(const char* owner, QWidget* parent);

    // A text of the window's own class ("AddDeviceWindow.kNameLS"); defaultText nullptr for the
    // texts that live only in the tables.
    QString Text(const char* name, const char* defaultText) const;
    // Reads the configured folders and fills the folder check list with them, none ticked.
    void MakeFolderList();
    // False, after the warning and with the focus in the name field, when the name is empty.
    bool RequireName();
    // Warns and puts the focus in the device ID field.
    void RefuseID(const QString& message);
    void CaptureLayout();

    virtual void SaveDevice() = 0;

    void resizeEvent(QResizeEvent* event) override;

    Anchors mAnchors;

private:
    const char* mOwner;
};

} // namespace tavrin
