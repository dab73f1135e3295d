/*
 * Shows the entries of App::DeviceInvites as rows and keeps each record attached to its row as a
 * tag. FillRow stores the tag, and InviteAt reads it back for the row action, the tip and the
 * context menu. Accepting or ignoring ends in LoadInvites, which prunes the shared list, fills the
 * view again and updates the icon.
 */
#include "ui/activity/DeviteListController.h"

#include "app/App.h"
#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "ui/activity/FoliteListController.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QMenu>

namespace tavrin {

namespace {
// Fetches the configuration on first use and keeps it in App::config, so later callers share the
// same pointer.
Configuration* Config()
{
    if (!App::config)
        App::config = Configuration::GetInstance();
    return App::config;
}
} // namespace

DeviteListController::DeviteListController(ListView* view)
    : ListController(view, BindView::Yes)
{
    // A virtual call inside a constructor runs this class's version, so a subclass's LoadInvites
    // is not used for the first load.
    LoadInvites();
}

void DeviteListController::LoadInvites()
{
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    Configuration* config = Config();
    // Runs from the end so that removeAt(i) leaves the indexes still to be visited unchanged.
    for (qsizetype i = App::DeviceInvites.size() - 1; i >= 0; --i) {
        const DeviceInvitePtr invite = App::DeviceInvites[i];
        if (config->DeviceIsIgnored(invite->id) || config->HasDeviceWithID(invite->id) || invite->id == mMyID) {
            App::DeviceInvites.removeAt(i);
            continue;
        }
        invite->expandedText = QStringLiteral("Device ID: ") + splitDeviceID(invite->id);
        invite->rowText = invite->name;
        AddItem(invite);
    }
    PopulateView();
    App::SetInvitesIcon();
}

void DeviteListController::FillRow(const ListItemPtr& item, qint64 row)
{
    if (!View)
        return;
    View->SetCellText(int(row), 0, item->rowText);
    // InviteAt depends on this tag; without it the row has text but no action or tip.
    View->SetRowTag(int(row), item);
    View->SetCellText(int(row), 1, QString());
}

DeviceInvitePtr DeviteListController::InviteAt(qint64 row) const
{
    if (!RowInView(row))
        return nullptr;
    return std::dynamic_pointer_cast<DeviceInvite>(View->RowTagAt(int(row)));
}

void DeviteListController::AcceptInvite(const DeviceInvitePtr& invite)
{
    if (!invite)
        return;
    App::AcceptDeviceInvite(invite);
    // The flag stays false when the invitation was not taken up, and the rows are then left as
    // they are.
    if (invite->accepted)
        LoadInvites();
}

void DeviteListController::DoRowAction(qint64 row)
{
    AcceptInvite(InviteAt(row));
}

void DeviteListController::RowActionRequested(qint64 row)
{
    DoRowAction(row);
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

tavrin::CellTip* DeviteListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // Cleared before the column check, so columns other than 0 return an empty tip.
    tip->Clear();
    if (column != 0)
        return tip;
    if (const DeviceInvitePtr invite = InviteAt(row))
        tip->Content = invite->expandedText;
    return tip;
}

void DeviteListController::ContextMenuRequested(QMenu& menu, qint64, qint64)
{
    menu.addAction(QStringLiteral("Accept Invite"));
    menu.addAction(QStringLiteral("Ignore Invite"));
}

void DeviteListController::ContextMenuItemSelected(QAction* item, qint64 row, qint64)
{
    const DeviceInvitePtr invite = InviteAt(row);
    if (!invite || !item)
        return;
    // The choice is recognised by its label, so these texts must match those added in
    // ContextMenuRequested.
    if (item->text() == QLatin1String("Accept Invite"))
        AcceptInvite(invite);
    else if (item->text() == QLatin1String("Ignore Invite"))
        IgnoreInvite(invite);
}

} // namespace tavrin
