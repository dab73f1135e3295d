/*
 * Hosts a toolbar in a widget of its own and links it to the preferences window. The toolbar's
 * first Show event leads to tb_Open, and its triggered actions go through tb_Action to the
 * window's ButtonPushed.
 */
#include "ui/preferences/PreferencesToolbarContainer.h"

#include "base/App.h"
#include "widgetkit/Appearance.h"
#include "ui/preferences/PreferencesToolbar.h"
#include "ui/preferences/PreferencesWindow.h"

#include <QAction>
#include <QEvent>
#include <QVBoxLayout>

namespace tavrin {

// The toolbar must not be null; it becomes a child of this widget, which then owns it.
PreferencesToolbarContainer::PreferencesToolbarContainer(PreferencesToolbar* toolbar, QWidget* parent)
    : QWidget(parent)
    , mToolbar(toolbar)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QString());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    mToolbar->setParent(this);
    layout->addWidget(mToolbar);
    mToolbar->installEventFilter(this);
    connect(mToolbar, &QToolBar::actionTriggered, this, [this](QAction* item) { tb_Action(mToolbar, item); });
}

bool PreferencesToolbarContainer::eventFilter(QObject* watched, QEvent* event)
{
    // Only the first Show counts: hiding and showing the toolbar again must not push General while
    // another page is open.
    if (watched == mToolbar && event->type() == QEvent::Show && !mOpened) {
        mOpened = true;
        tb_Open(mToolbar);
    }
    return QWidget::eventFilter(watched, event);
}

void PreferencesToolbarContainer::tb_Open(PreferencesToolbar* toolbar)
{
    // The toolkit's appearance at this moment; a later change leaves the pictures as they are.
    toolbar->SetIcons(tavrin::Appearance::SystemDarkAppearance());
    toolbar->GeneralButton->setChecked(true);
}

void PreferencesToolbarContainer::tb_Action(PreferencesToolbar* toolbar, QAction* item)
{
    // The pointer is null until the window sets it; clicks before that are dropped.
    if (!prefsWindow || prefsWindow->TogglingToolButtons)
        return;
    prefsWindow->ButtonPushed(item, toolbar);
}

} // namespace tavrin
