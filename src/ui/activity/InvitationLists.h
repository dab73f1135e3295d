#pragma once

#include "ui/activity/DeviceInviteListController.h"
#include "ui/activity/FolderInviteListController.h"

#include <QPointer>

class QPainter;
class QRect;

namespace tavrin {

class ListView;

// The main window's two invitation lists: makes their controllers on the window's list boxes,
// reloads them for the invitation handlers, and paints their "+" and row shading.
class InvitationLists {
public:
    // Makes both controllers (the folder one first), links them and hooks up painting and the
    // click on the "+" column. The controllers are children of their views.
    static void Attach(ListView* devicesList, ListView* foldersList);
    static DeviceInviteListController* DeviceInvitesController() { return mDevices; }
    static FolderInviteListController* FolderInvitesController() { return mFolders; }

    // Reload one list; the lists are made first when they do not exist yet.
    static void LoadDeviceInvites();
    static void LoadFolderInvites();

    // The list box handlers of both lists.
    static bool CellClick(ListView* list, int row, int column);
    static bool CellTextPaint(ListView* list, QPainter& g, int row, int column, const QRect& cell);
    static bool CellBackgroundPaint(QPainter& g, int row, int column, const QRect& cell);

    static void ResetForTests();

private:
    static void EnsureAttached();

    static inline QPointer<DeviceInviteListController> mDevices;
    static inline QPointer<FolderInviteListController> mFolders;
};

} // namespace tavrin
