/*
 * Connects the two invitation controllers to their list views and gives the rest of the program
 * static access to them. Attach creates the pair; the load calls go through EnsureAttached, which
 * asks a hook to do the attaching if either controller is gone. Views own the controllers, and the
 * static QPointers turn null when a view is destroyed.
 */
#include "ui/activity/InvitationLists.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/DeviceInviteListController.h"
#include "ui/activity/FolderInviteListController.h"
#include "ui/widgets/ListView.h"

#include <QPainter>

namespace tavrin {

void InvitationLists::Attach(ListView* devicesList, ListView* foldersList)
{
    auto* folders = new FolderInviteListController(foldersList);
    folders->setParent(foldersList);
    auto* devices = new DeviceInviteListController(devicesList);
    devices->setParent(devicesList);
    // Lets ignoring a device also refresh the folder list, where offers from that device must
    // disappear.
    devices->FolderInvitesController = folders;
    mFolders = folders;
    mDevices = devices;
    for (ListView* list : {devicesList, foldersList}) {
        list->CellTextPaint = [list](QPainter& g, int row, int column, const QRect& cell) {
            return CellTextPaint(list, g, row, column, cell);
        };
        list->CellBackgroundPaint = &InvitationLists::CellBackgroundPaint;
        // The list is also the context object, so the connection ends with it and the captured
        // pointer is not used afterwards.
        QObject::connect(list, &QAbstractItemView::clicked, list, [list](const QModelIndex& index) {
            App::RunGuarded([&] { CellClick(list, index.row(), index.column()); });
        });
    }
}

void InvitationLists::EnsureAttached()
{
    if (mDevices && mFolders)
        return;
    if (const auto& attach = ActivityHooks::Get().attachInvitationLists)
        attach();
}

void InvitationLists::LoadDeviceInvites()
{
    EnsureAttached();
    // Checked again because the hook may be unset or may not have attached anything.
    if (mDevices)
        mDevices->LoadInvites();
}

void InvitationLists::LoadFolderInvites()
{
    EnsureAttached();
    if (mFolders)
        mFolders->LoadInvites();
}

bool InvitationLists::CellClick(ListView* list, int row, int column)
{
    if (column != 1 || !list)
        return false;
    // The controller's type tells which of the two lists was clicked.
    if (auto* devices = qobject_cast<DeviceInviteListController*>(list->controller.data()))
        devices->DoRowAction(row);
    else if (auto* folders = qobject_cast<FolderInviteListController*>(list->controller.data()))
        folders->DoRowAction(row);
    return false;
}

bool InvitationLists::CellTextPaint(ListView* list, QPainter& g, int row, int column, const QRect& cell)
{
    if (column != 1 || !list || row >= list->RowCount())
        return false;
    const QPixmap picture = App::InDarkMode ? ::plus20lt() : ::plus20dk();
    // Both appearances are measured by the light picture, so the "+" keeps its place when the mode
    // changes.
    const QPixmap measure = ::plus20lt();
    const int pw = measure.width();
    const int ph = measure.height();
    // Placed for the full size, drawn at three quarters of it.
    const int left = (cell.width() - pw) / 2;
    // For a 20 by 20 picture in a 40 by 30 cell, left is 10 and top is 5, and the drawn size is 15
    // by 15.
    const int top = (cell.height() - ph) / 2;
    g.drawPixmap(QRectF(cell.left() + left, cell.top() + top, pw * 0.75, ph * 0.75), picture,
                 QRectF(0, 0, pw, ph));
    return false;
}

bool InvitationLists::CellBackgroundPaint(QPainter& g, int row, int, const QRect& cell)
{
    // Light mode shades rows 0, 2, 4 and dark mode rows 1, 3, 5; the other rows are left unpainted
    // here.
    if (!App::InDarkMode && row % 2 == 0)
        g.fillRect(cell, QColor(0xF3, 0xF6, 0xFA));
    else if (App::InDarkMode && row % 2 == 1)
        g.fillRect(cell, QColor(0x0C, 0x09, 0x05));
    return false;
}

void InvitationLists::ResetForTests()
{
    delete mDevices.data();
    delete mFolders.data();
    mDevices = nullptr;
    mFolders = nullptr;
}

} // namespace tavrin
