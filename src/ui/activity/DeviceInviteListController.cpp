/*
 * Turns the shared Invitations::DeviceInvites list into rows and sends row actions back to it.
 * InviteAt maps a row to its record; accepting or ignoring changes the shared state first, then
 * LoadInvites rebuilds the whole list rather than editing single rows.
 */
#include "ui/activity/DeviceInviteListController.h"

#include "base/App.h"
#include "ui/activity/Invitations.h"
#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

DeviceInviteListController::DeviceInviteListController(ListView* view)
    : InviteListController(view)
{
    LoadInvites();
}

void DeviceInviteListController::LoadInvites()
{
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    Configuration* config = Config();
    // The backward walk lists the last appended entry first and allows removal by index: of
    // entries 0, 1, 2, dropping 1 shifts only 2, which was already visited.
    for (qsizetype i = tavrin::Invitations::DeviceInvites.size() - 1; i >= 0; --i) {
        const DeviceInvitePtr invite = tavrin::Invitations::DeviceInvites[i];
        if (config->DeviceIsIgnored(invite->id) || config->HasDeviceWithID(invite->id) || invite->id == mMyID) {
            tavrin::Invitations::DeviceInvites.removeAt(i);
            continue;
        }
        invite->expandedText = QStringLiteral("Device ID: ") + splitDeviceID(invite->id);
        invite->rowText = invite->name;
        AddItem(invite);
    }
    PopulateView();
    tavrin::Invitations::SetInvitesIcon();
}

DeviceInvitePtr DeviceInviteListController::InviteAt(qint64 row) const
{
    return std::dynamic_pointer_cast<DeviceInvite>(ItemAt(row));
}

void DeviceInviteListController::AcceptRow(qint64 row)
{
    AcceptInvite(InviteAt(row));
}

void DeviceInviteListController::IgnoreRow(qint64 row)
{
    IgnoreInvite(InviteAt(row));
}

void DeviceInviteListController::AcceptInvite(const DeviceInvitePtr& invite)
{
    if (!invite)
        return;
    tavrin::Invitations::AcceptDeviceInvite(invite);
    if (invite->accepted)
        LoadInvites();
}

void DeviceInviteListController::IgnoreInvite(const DeviceInvitePtr& invite)
{
    if (!invite)
        return;
    // Must precede both reloads, since each tests DeviceIsIgnored: the first drops this
    // invitation, the second the folder offers from the same device.
    Config()->IgnoreDevice(invite->id);
    LoadInvites();
    if (FolderInvitesController)
        FolderInvitesController->LoadInvites();
}

} // namespace tavrin
