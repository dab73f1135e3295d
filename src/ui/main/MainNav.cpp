/*
 * Makes the toolbar's checkable buttons and fits them to the open window. MainWindow reacts to the
 * clicks and keeps a single button pushed; nothing here makes the buttons exclude each other.
 */
#include "ui/main/MainNav.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"

#include <QAction>

namespace tavrin {

namespace {
QAction* MakeButton(QToolBar* bar, const QString& name, const QString& caption, const QPixmap& icon)
{
    auto* action = new QAction(QIcon(icon), caption, bar);
    action->setObjectName(name);
    action->setCheckable(true);
    action->setEnabled(true);
    bar->addAction(action);
    return action;
}
} // namespace

MainNav::MainNav(QWidget* parent)
    : QToolBar(parent)
{
    setObjectName(QStringLiteral("MainToolbar"));
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(32, 32));
    // Buttons() takes the first two actions by position, so Devices and Folders must be added
    // before any other.
    DevicesItem = MakeButton(this, QStringLiteral("DevicesItem"), QStringLiteral("Devices"), devices32lt());
    FoldersItem = MakeButton(this, QStringLiteral("FoldersItem"), QStringLiteral("Folders"), folders32lt());
    InvitesItem = MakeButton(this, QStringLiteral("InvitesItem"), QStringLiteral("Invites"), exchange32lt());
}

void MainNav::Open()
{
    // removeAction() only takes the action off the bar; MainWindow::_viewInvites_Action() still
    // uses the object.
    removeAction(InvitesItem);
    DevicesItem->setIcon(QIcon(App::InDarkMode ? devices32lt() : devices32dk()));
    FoldersItem->setIcon(QIcon(App::InDarkMode ? folders32lt() : folders32dk()));
    DevicesItem->setChecked(true);
}

QList<QAction*> MainNav::Buttons() const
{
    return actions().mid(0, 2);
}

} // namespace tavrin
