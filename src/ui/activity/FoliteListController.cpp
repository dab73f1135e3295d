/*
 * Lists the folder offers held in App::FolderInvites and lets the user accept or ignore them by
 * row action or context menu. Each row carries its record as a tag, set in FillRow and read by
 * InviteAt, so handlers need only a row number. Once an answer has changed the configuration or
 * the record, LoadInvites rebuilds the rows from the shared list.
 */
#include "ui/activity/FoliteListController.h"

#include "app/App.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QMenu>

namespace tavrin {

namespace {
// App::config is filled on the first call and reused afterwards.
Configuration* Config()
{
    if (!App::config)
        App::config = Configuration::GetInstance();
    return App::config;
}
} // namespace

FoliteListController::FoliteListController(ListView* view)
    : ListController(view, BindView::Yes)
{
    LoadInvites();
}

void FoliteListController::LoadInvites()
{
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    Configuration* config = Config();
    const QString eol = Extensions::ToText(Extensions::EndOfLine::Platform);
    for (qsizetype i = App::FolderInvites.size() - 1; i >= 0; --i) {
        // This copy of the shared pointer keeps the record alive after removeAt takes it out of
        // the list.
        const FolderInvitePtr invite = App::FolderInvites[i];
        const auto folder = config->GetFolderByID(invite->id);
        // The last test concerns one device only: a folder shared with device A still shows an
        // offer from device B.
        if (config->FolderIsIgnored(invite->id) || config->DeviceIsIgnored(invite->deviceID)
            || (folder && folder->IsSharedWithDevice(invite->deviceID))) {
            App::FolderInvites.removeAt(i);
            continue;
        }
        // Kept on the record for CellTipRequested, which shows it as three lines: folder ID,
        // device name and device ID.
        invite->expandedText = QStringLiteral("Folder ID: ") + invite->id + eol + QStringLiteral("Device: ")
                               + invite->deviceName + eol + QStringLiteral("Device ID: ")
                               + splitDeviceID(invite->deviceID);
        invite->rowText = invite->name;
        AddItem(invite);
    }
    PopulateView();
    App::SetInvitesIcon();
}

void FoliteListController::FillRow(const ListItemPtr& item, qint64 row)
{
    if (!View)
        return;
    View->SetCellText(int(row), 0, item->rowText);
    View->SetRowTag(int(row), item);
    View->SetCellText(int(row), 1, QString());
}

FolderInvitePtr FoliteListController::InviteAt(qint64 row) const
{
    // A row outside the view yields null, and the callers treat that as nothing to do.
    if (!RowInView(row))
        return nullptr;
    return std::dynamic_pointer_cast<FolderInvite>(View->RowTagAt(int(row)));
}

void FoliteListController::AcceptInvite(const FolderInvitePtr& invite)
{
    if (!invite)
        return;
    App::AcceptFolderInvite(invite);
    if (invite->accepted)
        LoadInvites();
}

void FoliteListController::DoRowAction(qint64 row)
{
    AcceptInvite(InviteAt(row));
}

void FoliteListController::RowActionRequested(qint64 row)
{
    // Accepts directly instead of through DoRowAction, so overriding DoRowAction does not change
    // what this request does.
    AcceptInvite(InviteAt(row));
}

void FoliteListController::SaveFolderInviteData(const FolderInvitePtr&)
{
}

void FoliteListController::IgnoreInvite(const FolderInvitePtr& invite)
{
    if (!invite)
        return;
    Config()->IgnoreFolder(invite->id);
    // Reloading after IgnoreFolder lets the FolderIsIgnored test remove this offer and others for
    // the same folder.
    LoadInvites();
}

tavrin::CellTip* FoliteListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    tip->Clear();
    if (column != 0)
        return tip;
    // The cast in InviteAt can give null, in which case the tip stays empty.
    if (const FolderInvitePtr invite = InviteAt(row))
        tip->Content = invite->expandedText;
    return tip;
}

void FoliteListController::ContextMenuRequested(QMenu& menu, qint64, qint64)
{
    menu.addAction(QStringLiteral("Accept Invite"));
    menu.addAction(QStringLiteral("Ignore Invite"));
}

void FoliteListController::ContextMenuItemSelected(QAction* item, qint64 row, qint64)
{
    const FolderInvitePtr invite = InviteAt(row);
    if (!invite || !item)
        return;
    // Compared with the exact labels from ContextMenuRequested; a label changed in one place only
    // would make its menu item do nothing.
    if (item->text() == QLatin1String("Accept Invite"))
        AcceptInvite(invite);
    else if (item->text() == QLatin1String("Ignore Invite"))
        IgnoreInvite(invite);
}

} // namespace tavrin
