#pragma once

#include <QToolBar>

class QAction;

namespace tavrin {

// The main window's toolbar: Devices, Folders and Invites toggle buttons (the Invites button is
// taken off the toolbar when the window opens; its object stays).
class MainNav : public QToolBar {
    Q_OBJECT
public:
    explicit MainNav(QWidget* parent = nullptr);

    // Toolbar open: removes the Invites button, sets the icons for the appearance, pushes
    // Devices.
    void Open();
    // The buttons at positions 0 and 1 of the toolbar (Devices, Folders while Invites is off).
    QList<QAction*> Buttons() const;

    QAction* DevicesItem = nullptr;
    QAction* FoldersItem = nullptr;
    QAction* InvitesItem = nullptr;
};

} // namespace tavrin
