/*
 * Builds the folder invitation rows from the shared Invitations::FolderInvites list and applies
 * the user's answer to a row. LoadInvites is the one place here that removes entries and writes
 * row texts, so accepting and ignoring call it after the state has changed. InviteAt gives null
 * for an item of another type, which both answers ignore.
 */
#include "ui/activity/FolderInviteListController.h"

#include "base/App.h"
#include "ui/activity/Invitations.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

namespace tavrin {

FolderInviteListController::FolderInviteListController(ListView* view)
    : InviteListController(view)
{
    LoadInvites();
}

void FolderInviteListController::LoadInvites()
{
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    Configuration* config = Config();
    const QString eol = Extensions::ToText(Extensions::EndOfLine::Platform);
    for (qsizetype i = tavrin::Invitations::FolderInvites.size() - 1; i >= 0; --i) {
        const FolderInvitePtr invite = tavrin::Invitations::FolderInvites[i];
        const auto folder = config->GetFolderByID(invite->id);
        // An offer goes stale when its folder or its device is ignored, or when the folder is
        // already shared with that device. A known folder not yet shared with the offering device
        // stays listed.
        if (config->FolderIsIgnored(invite->id) || config->DeviceIsIgnored(invite->deviceID)
            || (folder && folder->IsSharedWithDevice(invite->deviceID))) {
            tavrin::Invitations::FolderInvites.removeAt(i);
            continue;
        }
        invite->expandedText = QStringLiteral("Folder ID: ") + invite->qwrap(invite->id) + eol + QStringLiteral("Device: ")
                               + invite->qwrap(invite->deviceName) + eol + QStringLiteral("Device ID: ")
                               + splitDeviceID(invite->deviceID);
        invite->rowText = invite->name;
        AddItem(invite);
    }
    PopulateView();
    tavrin::Invitations::SetInvitesIcon();
}

FolderInvitePtr FolderInviteListController::InviteAt(qint64 row) const
{
    return std::dynamic_pointer_cast<FolderInvite>(ItemAt(row));
}

void FolderInviteListController::AcceptRow(qint64 row)
{
    AcceptInvite(InviteAt(row));
}

void FolderInviteListController::IgnoreRow(qint64 row)
{
    IgnoreInvite(InviteAt(row));
}

void FolderInviteListController::AcceptInvite(const FolderInvitePtr& invite)
{
    if (!invite)
        return;
    tavrin::Invitations::AcceptFolderInvite(invite);
    if (invite->accepted)
        LoadInvites();
}

void FolderInviteListController::IgnoreInvite(const FolderInvitePtr& invite)
{
    if (!invite)
        return;
    // Only the folder ID is recorded, so the reload drops the offers of this folder from every
    // device.
    Config()->IgnoreFolder(invite->id);
    LoadInvites();
}

} // namespace tavrin
