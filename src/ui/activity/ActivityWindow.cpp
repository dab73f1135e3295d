/*
 * Builds the activity window: a search field and a two-column list below the menu bar, placed by
 * code. The constructor only sets up the widgets. The controller that fills the list is made at
 * the first show and tied to the search field there, and from then on it also receives the
 * tracker's new rows. Closing the window deletes it together with the controller.
 */
#include "ui/activity/ActivityWindow.h"

#include "base/App.h"
#include "widgetkit/Appearance.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/Pictures.h"
#include "ui/activity/ActivityListController.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"

#include <QAction>
#include <QKeySequence>
#include <QPainter>

namespace tavrin {

ActivityWindow::ActivityWindow()
    : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    // Closing deletes the object, so a window has to be created with new, as the Activity command
    // does, and its pointer not used after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("ActivityWindow"));
    setWindowTitle(QStringLiteral("Activity"));
    resize(800, 600);
    setMinimumSize(400, 300);
    setMaximumSize(32000, 32000);

    ActivitySearchField = new ListSearchField(this);
    ActivitySearchField->setObjectName(QStringLiteral("ActivitySearchField"));
    // This and the other fixed geometries are starting values; PlaceControls replaces them at the
    // end of the constructor, when the menu bar's height is known.
    ActivitySearchField->setGeometry(44, 18, 492, 22);
    ActivitySearchField->setPlaceholderText(QStringLiteral("Enter text to filter activitys\u2026"));
    ActivitySearchField->TypingInterval = 250;

    ActivitySearchCanvas = new QLabel(this);
    ActivitySearchCanvas->setObjectName(QStringLiteral("ActivitySearchCanvas"));
    ActivitySearchCanvas->setGeometry(12, 20, 20, 20);
    ActivitySearchCanvas->setFocusPolicy(Qt::NoFocus);
    // A first picture only; the one that suits the appearance is set when the window opens.
    ActivitySearchCanvas->setPixmap(::search20lt());

    ActivityListbox = new ListView(this);
    ActivityListbox->setObjectName(QStringLiteral("ActivityListBox"));
    ActivityListbox->setGeometry(0, 52, 800, 548);
    ActivityListbox->SetColumnCount(2);
    ActivityListbox->SetHeadings({QStringLiteral("Time"), QStringLiteral("Event")});
    ActivityListbox->SetColumnWidths(QStringLiteral("180,*"));
    ActivityListbox->SetDefaultRowHeight(20);
    ActivityListbox->SetHeaderVisible(true);
    ActivityListbox->allowSorting = true;
    ActivityListbox->showCellTips = true;
    ActivityListbox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ActivityListbox->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ActivityListbox->CellBackgroundPaint = [this](QPainter& g, int row, int column, const QRect& cell) {
        return ActivityListbox_CellBackgroundPaint(g, row, column, cell);
    };

    setTabOrder(ActivitySearchField, ActivityListbox);
    // The application's menu bar, as every window shows it.
    mMenuBar = MainMenuBar::InstallOn(this);
    AddMenuHandlers();
    PlaceControls();
}

ActivityWindow::~ActivityWindow()
{
    // The controller goes before the list it drives; it releases the tracker on the way.
    ActivityController.reset();
}

void ActivityWindow::AddMenuHandlers()
{
    // File > Close (and its shortcut) of the window's menu bar closes this window.
    MainMenuBar::AddWindowHandler(this, QStringLiteral("FileClose"), [this](int) { return _FileClose_Action(); });
}

void ActivityWindow::PlaceControls()
{
    // The menu bar takes the top; the controls keep their places below it. The search field
    // keeps its right margin, the list fills the rest of the window.
    const int top = mMenuBar ? mMenuBar->sizeHint().height() : 0;
    if (mMenuBar)
        mMenuBar->setGeometry(0, 0, width(), top);
    ActivitySearchCanvas->move(12, 20 + top);
    // The 308 is the left offset of 44 plus a right margin of 264: a window 800 wide gives a field
    // of 492. In a narrow window the field stops shrinking at 100.
    ActivitySearchField->setGeometry(44, 18 + top, qMax(100, width() - 308), 22);
    // At 800 by 600 with a menu bar 24 high, the list starts at 76 and is 524 high. The lower
    // bound of 0 avoids a negative height in a very low window.
    ActivityListbox->setGeometry(0, 52 + top, width(), qMax(0, height() - 52 - top));
}

void ActivityWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    PlaceControls();
}

void ActivityWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Qt sends a show event again when a hidden or minimized window comes back; a second run would
    // replace the controller behind the list.
    if (mOpened)
        return;
    mOpened = true;
    App::RunGuarded([this] {
        ActivitySearchCanvas_Open(ActivitySearchCanvas);
        Event_Open();
    });
}

void ActivityWindow::ActivitySearchCanvas_Open(QLabel* canvas)
{
    // Chosen once, from the platform's appearance at this moment.
    canvas->setPixmap(tavrin::Appearance::SystemDarkAppearance() ? ::search20lt() : ::search20dk());
}

// The search field keeps a plain pointer, so the controller has to exist before it is linked and
// stay alive while the field uses it. Filling the view comes last and brings in the rows gathered
// before the window opened.
void ActivityWindow::Event_Open()
{
    ActivityController = std::make_unique<ActivityListController>(ActivityListbox);
    ActivitySearchField->controller = ActivityController.get();
    ActivityController->PopulateView();
}

bool ActivityWindow::ActivityListbox_CellBackgroundPaint(QPainter& g, int row, int, const QRect& cell)
{
    // Light mode tints rows 0, 2, 4 and so on, dark mode rows 1, 3, 5; the rows between get no
    // fill here.
    if (!App::InDarkMode && row % 2 == 0)
        g.fillRect(cell, QColor(0xF3, 0xF6, 0xFA));
    else if (App::InDarkMode && row % 2 == 1)
        g.fillRect(cell, QColor(0x0C, 0x09, 0x05));
    return false;
}

bool ActivityWindow::_FileClose_Action()
{
    // With WA_DeleteOnClose Qt defers the deletion to the event loop, so the object still exists
    // when this method returns.
    close();
    return true;
}

} // namespace tavrin
