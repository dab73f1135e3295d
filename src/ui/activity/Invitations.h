#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace tavrin {

class ActivityTracker;
class DeviceInvite;
class EventItem;
class FolderInvite;

// The pending invitations from other devices and the folder completions that reach the folder
// status windows, read from the daemon's events.
class Invitations {
public:
    Invitations() = delete;

    // Pending invitations, in order of first arrival; kept in memory only.
    static inline QList<std::shared_ptr<DeviceInvite>> DeviceInvites;
    static inline QList<std::shared_ptr<FolderInvite>> FolderInvites;
    // The activity tracker, made on first use.
    static ActivityTracker* Activity();
    // Shows the add window for the invitation modally, then drops an accepted invitation from
    // its pending list. A folder configured here already is shared with the inviting device at
    // once instead.
    static void AcceptDeviceInvite(const std::shared_ptr<DeviceInvite>& invite);
    static void AcceptFolderInvite(const std::shared_ptr<FolderInvite>& invite);
    // Record, refresh or drop an invitation from a DeviceRejected / FolderRejected event.
    static void HandleDeviceInvite(const EventItem& event);
    static void HandleFolderInvite(const EventItem& event);
    static void DeleteDeviceInvite(const QString& deviceID);
    static void DeleteFolderInvite(const QString& folderID, const QString& deviceID);
    // Hands a FolderCompletion event to the open folder status windows of its folder.
    static void HandleFolderCompletionEvent(const EventItem& event);
    // Refresh of the invitations indicator: nothing to do.
    static void SetInvitesIcon() {}
};

} // namespace tavrin
