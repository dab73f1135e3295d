/*
 * Ties list rows to invitations for the lists derived from it. Filling a row stores the invitation
 * as the row's tag, and tips and menu choices read that tag back to learn which invitation they
 * concern. Accepting ends in AcceptRow and ignoring in IgnoreRow, which the derived lists supply.
 */
#include "ui/activity/InviteListController.h"

#include "base/App.h"
#include "config/client/Configuration.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QMenu>

namespace tavrin {

InviteListController::InviteListController(ListView* view)
    : ListController(view, BindView::Yes)
{
}

Configuration* InviteListController::Config()
{
    if (!App::config)
        App::config = Configuration::GetInstance();
    return App::config;
}

ListItemPtr InviteListController::ItemAt(qint64 row) const
{
    if (!RowInView(row))
        return nullptr;
    return View->RowTagAt(int(row));
}

void InviteListController::FillRow(const ListItemPtr& item, qint64 row)
{
    if (!View)
        return;
    View->SetCellText(int(row), 0, item->rowText);
    View->SetRowTag(int(row), item);
    View->SetCellText(int(row), 1, QString());
}

void InviteListController::DoRowAction(qint64 row)
{
    AcceptRow(row);
}

void InviteListController::RowActionRequested(qint64 row)
{
    DoRowAction(row);
}

tavrin::CellTip* InviteListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    // Cleared before the column test, so column 1 and rows without an invitation return an empty
    // tip.
    tip->Clear();
    if (column != 0)
        return tip;
    if (const ListItemPtr invite = ItemAt(row))
        tip->Content = invite->expandedText;
    return tip;
}

void InviteListController::ContextMenuRequested(QMenu& menu, qint64, qint64)
{
    menu.addAction(QStringLiteral("Accept Invite"));
    menu.addAction(QStringLiteral("Ignore Invite"));
}

void InviteListController::ContextMenuItemSelected(QAction* item, qint64 row, qint64)
{
    if (!item || !ItemAt(row))
        return;
    // Choices are recognised by their text, so these literals must equal the ones in
    // ContextMenuRequested.
    if (item->text() == QLatin1String("Accept Invite"))
        AcceptRow(row);
    else if (item->text() == QLatin1String("Ignore Invite"))
        IgnoreRow(row);
}

} // namespace tavrin
