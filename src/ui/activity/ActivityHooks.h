#pragma once

#include "ui/activity/DeviceInvite.h"
#include "ui/activity/FolderInvite.h"

#include <QString>
#include <QVariantMap>

#include <functional>

namespace tavrin {

class EventItem;

// Where the activity tracker and the invitation handling reach windows that other parts of the
// application own. InstallActivityHooks fills the main-window entries; the editing and folder
// status windows fill theirs when they exist. An empty entry does nothing (see each entry).
struct ActivityHooks {
    // The main window's folder list and device list take one routed daemon event.
    std::function<void(const EventItem& event)> folderListEvent;
    std::function<void(const EventItem& event)> deviceListEvent;
    // Makes the invitation lists of the main window (made on first use) and binds them; after
    // it, InvitationLists has its controllers.
    std::function<void()> attachInvitationLists;
    // Shows the add-device window for the invitation modally; returns when it has closed.
    std::function<void(const DeviceInvitePtr& invite)> showAddDeviceWindow;
    // Shows the add-folder window for the invitation modally; false when no window could be
    // made. Empty: no window can be made.
    std::function<bool(const FolderInvitePtr& invite)> showAddFolderWindow;
    // Hands a folder-completion event to every open folder status window of the folder, which
    // reads its data: a busy stream brings many for folders whose window is closed.
    std::function<void(const QString& folderID, const EventItem& event)> folderCompletion;

    static ActivityHooks& Get()
    {
        static ActivityHooks hooks;
        return hooks;
    }
    static void ResetForTests() { Get() = ActivityHooks(); }
};

} // namespace tavrin
