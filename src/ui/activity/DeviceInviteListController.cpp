#include "ui/activity/DeviteListController.h"

#include "base/App.h"
#include "ui/activity/Invitations.h"
#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

DeviteListController::DeviteListController(ListView* view)
    : InviteListController(view)
{
    LoadInvites();
}

void DeviteListController::LoadInvites()
{
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    Configuration* config = Config();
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

DeviceInvitePtr DeviteListController::InviteAt(qint64 row) const
{
    return std::dynamic_pointer_cast<DeviceInvite>(ItemAt(row));
}

void DeviteListController::AcceptRow(qint64 row)
{
    AcceptInvite(InviteAt(row));
}

void DeviteListController::IgnoreRow(qint64 row)
{
    IgnoreInvite(InviteAt(row));
}

void DeviteListController::AcceptInvite(const DeviceInvitePtr& invite)
{
    if (!invite)
        return;
    tavrin::Invitations::AcceptDeviceInvite(invite);
    if (invite->accepted)
        LoadInvites();
}

void DeviteListController::IgnoreInvite(const DeviceInvitePtr& invite)
{
    if (!invite)
        return;
    Config()->IgnoreDevice(invite->id);
    LoadInvites();
    if (FolderInvitesController)
        FolderInvitesController->LoadInvites();
}

} // namespace tavrin
