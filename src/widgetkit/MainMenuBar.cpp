/*
 * Builds the application's menus from one fixed table and keeps each item enabled or disabled to
 * match what choosing it could do. Bars, bound handlers and changed captions and icons live in one
 * shared MenuState, so a change made through a static method reaches existing bars at once and
 * later bars through their constructor. A triggered item goes through ItemTriggered to Choose,
 * which runs handlers or a text operation. IsEnabledFor looks in the same places without running
 * anything, so the two must be changed together. States are worked out again when focus changes,
 * when handlers are added or removed, and before a menu opens.
 */
#include "widgetkit/MainMenuBar.h"

#include "base/App.h"
#include "base/ApplicationScoped.h"
#include "widgetkit/Pictures.h"
#include "common/LocalizedConstants.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

// Binds a handler to a pair of top-level window and item name. The weak pointer turns null when
// the window is destroyed, and the entry then matches nothing until it is pruned.
struct WindowHandler {
    QPointer<QWidget> window;
    QString name;
    MainMenuBar::Handler handler;
};

// The bar pointers are weak because a window deletes its own bar along with itself; being listed
// here keeps no bar alive.
struct MenuState {
    QPointer<MainMenuBar> shared;
    QList<QPointer<MainMenuBar>> bars;
    QHash<QString, MainMenuBar::Handler> applicationHandlers;
    QList<WindowHandler> windowHandlers;
    // Holds only captions set through SetItemCaption, by menu or item name. The constructor lays
    // them over the captions from the table.
    QHash<QString, QString> captions;
    QHash<QString, QIcon> icons;
    // One connection serves all bars, since its slot already updates every one of them.
    QMetaObject::Connection focusConnection;
};

// Its icons go with the application object, as pictures may not outlive it.
MenuState& state()
{
    return tavrin::ApplicationScoped<MenuState>::Value();
}

// The names that Choose and IsEnabledFor send to the focused text control instead of to
// application handlers. A name added here needs a matching case in editOperation, or only a window
// handler can serve it.
const QStringList& editItemNames()
{
    static const QStringList names = {QStringLiteral("EditUndo"), QStringLiteral("EditCut"),
                                      QStringLiteral("EditCopy"), QStringLiteral("EditPaste"),
                                      QStringLiteral("EditClear"), QStringLiteral("EditSelectAll")};
    return names;
}

// The text control that the Edit items work on: the focus widget of the front window.
QWidget* focusedTextControl(QWidget* front)
{
    // The application's focus widget counts only if it lies in the front window; otherwise the
    // front window's own remembered focus widget is used. Without a front window, whatever has the
    // focus is taken.
    QWidget* focus = QApplication::focusWidget();
    if (front && (!focus || focus->window() != front->window()))
        focus = front->focusWidget();
    // qobject_cast of a null pointer gives null, so having no focus widget at all also ends in
    // nullptr.
    if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
        return focus;
    return nullptr;
}

// The standard editing behaviour of the focused text control: whether it supports an operation
// now, and the operation itself.
bool editOperation(const QString& name, QWidget* control, bool run)
{
    // At most one of these flags is true. An unknown name leaves them all false, so nothing is
    // enabled and nothing runs.
    const bool undo = name == QLatin1String("EditUndo");
    const bool cut = name == QLatin1String("EditCut");
    const bool copy = name == QLatin1String("EditCopy");
    const bool paste = name == QLatin1String("EditPaste");
    const bool clear = name == QLatin1String("EditClear");
    const bool selectAll = name == QLatin1String("EditSelectAll");

    if (auto* line = qobject_cast<QLineEdit*>(control)) {
        const bool editable = !line->isReadOnly();
        // A password field gives nothing away through the clipboard.
        const bool mayCopy = line->echoMode() == QLineEdit::Normal && line->hasSelectedText();
        // For a read-only field in normal echo mode with text selected, EditCut gives false
        // because editable is false, while EditCopy gives true. Paste does not look at the
        // clipboard, and Select All is on even for an empty field.
        const bool enabled = (undo && editable && line->isUndoAvailable()) || (cut && editable && mayCopy)
                             || (copy && mayCopy) || (paste && editable)
                             || (clear && editable && line->hasSelectedText()) || selectAll;
        // With run false this is only a query. With run true the condition has just been worked
        // out afresh, so an operation that became impossible after the item was enabled is
        // refused.
        if (run && enabled) {
            if (undo) line->undo();
            if (cut) line->cut();
            if (copy) line->copy();
            if (paste) line->paste();
            // del() removes the selection if there is one and otherwise the next character; the
            // selection required above rules out the second case.
            if (clear) line->del();
            if (selectAll) line->selectAll();
        }
        return enabled;
    }

    // A generic lambda, because QTextEdit and QPlainTextEdit offer the same calls but share no
    // base class that declares them.
    auto edit = [&](auto* text) {
        const bool editable = !text->isReadOnly();
        const bool selected = text->textCursor().hasSelection();
        const bool enabled = (undo && editable && text->document()->isUndoAvailable())
                             || (cut && editable && selected) || (copy && selected) || (paste && editable)
                             || (clear && editable && selected) || selectAll;
        if (run && enabled) {
            if (undo) text->undo();
            if (cut) text->cut();
            if (copy) text->copy();
            if (paste) text->paste();
            // textCursor() returns a copy, yet removing text through it edits the document itself.
            // Unlike cut(), it leaves the clipboard alone.
            if (clear) text->textCursor().removeSelectedText();
            if (selectAll) text->selectAll();
        }
        return enabled;
    };
    if (auto* text = qobject_cast<QTextEdit*>(control))
        return edit(text);
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return edit(plain);
    return false;
}

// The result points into the shared list, and adding or removing handlers can invalidate it.
// Callers that run the handler therefore copy it first. A null front finds nothing.
const MainMenuBar::Handler* windowHandler(const QString& name, QWidget* front)
{
    if (!front)
        return nullptr;
    QWidget* window = front->window();
    for (const WindowHandler& entry : state().windowHandlers) {
        if (entry.window == window && entry.name == name)
            return &entry.handler;
    }
    return nullptr;
}

// Nothing is notified when a window dies, so its entries stay until this runs at the next
// AddWindowHandler or RemoveWindowHandlers filters them out itself.
void dropGoneWindows()
{
    auto& handlers = state().windowHandlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [](const WindowHandler& h) { return !h.window; }),
                   handlers.end());
}

} // namespace

// Order matters: a menu's row must come before its items, because BuildMenu skips items until
// their menu exists. Handlers, captions and icons are all bound by the name column, so renaming a
// row means renaming its bindings too.
const QList<MainMenuBar::ItemDefinition>& MainMenuBar::Definition()
{
    using K = Kind;
    // An empty shortcut is still set on the item, as an empty key sequence; none, used by the
    // separators, makes BuildMenu skip that step.
    const std::optional<QString> empty = QString();
    const std::optional<QString> none;
    static const QList<ItemDefinition> definition = {
        {{}, QStringLiteral("FileMenu"), QStringLiteral("&File"), empty, {}, K::Plain, 0},
        {QStringLiteral("FileMenu"), QStringLiteral("Preferences"), QStringLiteral("Preferences"), QStringLiteral("Cmd+,"), {}, K::Preferences, 0},
        {QStringLiteral("FileMenu"), QStringLiteral("FileClose"), QStringLiteral("Close"), QStringLiteral("Cmd+W"), {}, K::Plain, 0},
        {QStringLiteral("FileMenu"), QStringLiteral("FileQuit"), QStringLiteral("&Quit"), QStringLiteral("Cmd+Q"), {}, K::Quit, 0},

        {{}, QStringLiteral("EditMenu"), QStringLiteral("&Edit"), empty, {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditUndo"), QStringLiteral("&Undo"), QStringLiteral("Cmd+Z"), {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditSeparator1"), QStringLiteral("-"), none, {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditCut"), QStringLiteral("Cu&t"), QStringLiteral("Cmd+X"), {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditCopy"), QStringLiteral("&Copy"), QStringLiteral("Cmd+C"), {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditPaste"), QStringLiteral("&Paste"), QStringLiteral("Cmd+V"), {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditClear"), QStringLiteral("&Delete"), empty, {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditSeparator2"), QStringLiteral("-"), none, {}, K::Plain, 0},
        {QStringLiteral("EditMenu"), QStringLiteral("EditSelectAll"), QStringLiteral("Select &All"), QStringLiteral("Cmd+A"), {}, K::Plain, 0},

        {{}, QStringLiteral("ActionsMenu"), QStringLiteral("Actions"), empty, {}, K::Plain, 0},
        {QStringLiteral("ActionsMenu"), QStringLiteral("showDeviceID"), QStringLiteral("Show Device ID"), empty, QStringLiteral("devices20lt"), K::Plain, 0},
        {QStringLiteral("ActionsMenu"), QStringLiteral("emailDeviceID"), QStringLiteral("Email Device ID"), empty, QStringLiteral("envelope20lt"), K::Plain, 0},
        {QStringLiteral("ActionsMenu"), QStringLiteral("UntitledSeparator1"), QStringLiteral("-"), none, {}, K::Plain, 0},
        {QStringLiteral("ActionsMenu"), QStringLiteral("ActionsPause"), QStringLiteral("Pause"), empty, QStringLiteral("pause20lt"), K::Plain, 0},
        {QStringLiteral("ActionsMenu"), QStringLiteral("ActionsRestart"), QStringLiteral("Restart"), empty, QStringLiteral("restart20lt"), K::Plain, 0},

        {{}, QStringLiteral("ViewMenu"), QStringLiteral("View"), empty, {}, K::Plain, 0},
        {QStringLiteral("ViewMenu"), QStringLiteral("viewDevices"), QStringLiteral("Devices"), QStringLiteral("Cmd+1"), QStringLiteral("devices20lt"), K::Plain, 0},
        {QStringLiteral("ViewMenu"), QStringLiteral("viewFolders"), QStringLiteral("Folders"), QStringLiteral("Cmd+2"), QStringLiteral("folders20lt"), K::Plain, 0},

        {{}, QStringLiteral("HelpMenu"), QStringLiteral("&Help"), empty, {}, K::Plain, 0},
        {QStringLiteral("HelpMenu"), QStringLiteral("HelpAbout"), QStringLiteral("&About tavrin"), empty, {}, K::ApplicationMenu, 0},
        {QStringLiteral("HelpMenu"), QStringLiteral("HelpFAQ"), QStringLiteral("FAQ/Tutorials"), empty, {}, K::Plain, 1},
        {QStringLiteral("HelpMenu"), QStringLiteral("HelpSupport"), QStringLiteral("Support\u2026"), empty, {}, K::Plain, 0},
        // The caption is the localised text, read when the bar is built.
        {QStringLiteral("HelpMenu"), QStringLiteral("openAdminPortal"), QString(), empty, {}, K::Plain, 0},
        {QStringLiteral("HelpMenu"), QStringLiteral("UntitledSeparator"), QStringLiteral("-"), none, {}, K::Plain, 0},
    };
    return definition;
}

// The order of the build calls is the order of the menus on the bar. Stored captions and icons can
// only be applied once the items exist, so they follow the building.
MainMenuBar::MainMenuBar(QWidget* parent) : QMenuBar(parent)
{
    setObjectName(QStringLiteral("MainMenuBar"));
    BuildFileMenu();
    BuildEditMenu();
    BuildActionsMenu();
    BuildViewMenu();
    BuildHelpMenu();

    // Captions and icons changed since start-up reach bars made later, too.
    const auto& s = state();
    // Item() gives null for a name outside the definition, so a caption stored under such a name
    // is passed over.
    for (auto it = s.captions.cbegin(); it != s.captions.cend(); ++it) {
        if (QAction* item = Item(it.key()))
            item->setText(it.value());
    }
    for (auto it = s.icons.cbegin(); it != s.icons.cend(); ++it) {
        if (QAction* item = Item(it.key()))
            item->setIcon(it.value());
    }

    state().bars.append(this);
    // An unset connection tests false, so the first bar connects and later ones do not, until
    // ResetForTests clears it. With the application as context, the link outlives the bar that
    // made it.
    if (!state().focusConnection) {
        // Window activation and focus decide what is in reach; re-evaluate on every change.
        if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
            state().focusConnection = connect(app, &QApplication::focusChanged, app, [] { UpdateAllEnabledStates(); });
    }
    UpdateEnabledStates();
}

MainMenuBar::~MainMenuBar()
{
    // QObject clears weak pointers in its own destructor, which runs after this one, so the bar's
    // entry is still set and has to be removed by its value. The second call drops entries that
    // are already null.
    state().bars.removeAll(QPointer<MainMenuBar>(this));
    state().bars.removeAll(QPointer<MainMenuBar>());
}

void MainMenuBar::BuildFileMenu() { BuildMenu(QStringLiteral("FileMenu")); }
void MainMenuBar::BuildEditMenu() { BuildMenu(QStringLiteral("EditMenu")); }
void MainMenuBar::BuildActionsMenu() { BuildMenu(QStringLiteral("ActionsMenu")); }
void MainMenuBar::BuildViewMenu() { BuildMenu(QStringLiteral("ViewMenu")); }
void MainMenuBar::BuildHelpMenu() { BuildMenu(QStringLiteral("HelpMenu")); }

// Walks the whole table and picks out one menu. For ViewMenu it passes over the earlier rows,
// creates the menu at its own row, then adds viewDevices and viewFolders. The menu owns its
// actions and the bar owns the menu.
void MainMenuBar::BuildMenu(const QString& menuName)
{
    QMenu* menu = nullptr;
    for (const ItemDefinition& def : Definition()) {
        if (def.menu.isEmpty()) {
            if (def.name != menuName)
                continue;
            menu = new QMenu(def.caption, this);
            menu->setObjectName(def.name);
            menu->menuAction()->setObjectName(def.name);
            menu->menuAction()->setShortcut(QKeySequence());
            addMenu(menu);
            // Selection and undo history can change without any change of focus, so the states are
            // worked out again just before the menu opens.
            connect(menu, &QMenu::aboutToShow, this, &MainMenuBar::UpdateEnabledStates);
            continue;
        }
        if (def.menu != menuName || !menu)
            continue;

        auto* item = new QAction(menu);
        item->setObjectName(def.name);
        if (def.index)
            item->setProperty("index", def.index);
        // A separator is bare: its "-" caption would be drawn by the style.
        if (def.caption == QLatin1String("-"))
            item->setSeparator(true);
        else
            item->setText(def.name == QLatin1String("openAdminPortal") ? tavrin::kAdminPortalMenuLS() : def.caption);
        item->setVisible(true);
        if (def.shortcut) {
            // A copy, as the table is constant and shared by all bars; "Cmd+W" becomes "Ctrl+W"
            // here.
            QString keys = *def.shortcut;
            // Qt's Ctrl is the Command key on macOS.
            keys.replace(QLatin1String("Cmd"), QLatin1String("Ctrl"));
            item->setShortcut(QKeySequence(keys));
        }
        // Picks the picture for the appearance at build time. The constructor later replaces it if
        // an icon is stored for this name.
        if (!def.icon.isEmpty())
            item->setIcon(QIcon(tavrin::pictures::ForAppearance(def.icon, App::InDarkMode)));
        // On macOS, Qt moves items with the preferences, quit and about roles into the application
        // menu. NoRole keeps the others in place, where Qt's default would guess a role from the
        // caption.
        switch (def.kind) {
        case Kind::Preferences: item->setMenuRole(QAction::PreferencesRole); break;
        case Kind::Quit: item->setMenuRole(QAction::QuitRole); break;
        case Kind::ApplicationMenu: item->setMenuRole(QAction::AboutRole); break;
        case Kind::Plain: item->setMenuRole(QAction::NoRole); break;
        }
        const QString name = def.name;
        const int index = def.index;
        connect(item, &QAction::triggered, this, [this, name, index] { ItemTriggered(name, index); });
        menu->addAction(item);
    }
}

// The front window is determined at the moment of the choice, before any handler can change which
// window is active. The answer of Choose is not used.
void MainMenuBar::ItemTriggered(const QString& name, int index)
{
    // A command's failure ends it and becomes the exception report.
    QPointer<QWidget> front = FrontWindow();
    App::RunGuarded([&] { Choose(name, front, index); });
}

MainMenuBar* MainMenuBar::GetInstance()
{
    // The pointer is weak, so this also holds after the shared bar has been deleted, and a new one
    // is built then.
    if (!state().shared) {
        auto* bar = new MainMenuBar();
        state().shared = bar;
        // The global bar moves to the front of the list.
        state().bars.removeAll(QPointer<MainMenuBar>(bar));
        // The constructor has already appended the bar, so without the removal above it would be
        // listed, and updated, twice.
        state().bars.prepend(bar);
    }
    return state().shared;
}

// The window is the bar's parent and deletes it. A window that is no QMainWindow needs its layout
// set beforehand; without one the bar stays a plain child widget that no layout places. A null
// window gives nullptr.
MainMenuBar* MainMenuBar::InstallOn(QWidget* window)
{
    if (!window)
        return nullptr;
    auto* bar = new MainMenuBar(window);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    bar->UpdateEnabledStates();
    return bar;
}

// Returns a separate list of raw pointers, so callers can loop over it while the shared list
// changes. The pointers are good only as long as the bars live, so the list is not for keeping.
QList<MainMenuBar*> MainMenuBar::AllBars()
{
    QList<MainMenuBar*> bars;
    for (const auto& bar : state().bars) {
        if (bar)
            bars.append(bar);
    }
    return bars;
}

// Menu names are tried first. For an item, the definition tells which menu holds it, and only that
// menu's direct children are searched.
QAction* MainMenuBar::Item(const QString& name) const
{
    if (QMenu* menu = Menu(name))
        return menu->menuAction();
    for (const ItemDefinition& def : Definition()) {
        if (def.name != name || def.menu.isEmpty())
            continue;
        if (QMenu* menu = Menu(def.menu))
            return menu->findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
    }
    return nullptr;
}

QMenu* MainMenuBar::Menu(const QString& name) const
{
    // The overflow popup has no name: an empty name finds nothing.
    if (name.isEmpty())
        return nullptr;
    return findChild<QMenu*>(name, Qt::FindDirectChildrenOnly);
}

// A bar with a parent answers with that parent's top-level window even while another window is
// active. For a bar without one the result can be null, which callers must allow for.
QWidget* MainMenuBar::FrontWindow() const
{
    if (QWidget* owner = parentWidget())
        return owner->window();
    return QApplication::activeWindow();
}

// A second handler for the same name replaces the first. One bound to an Edit item or to FileQuit
// never runs, because Choose settles those names before it gets to application handlers.
void MainMenuBar::AddApplicationHandler(const QString& name, Handler handler)
{
    state().applicationHandlers.insert(name, std::move(handler));
    UpdateAllEnabledStates();
}

bool MainMenuBar::HasApplicationHandler(const QString& name)
{
    return state().applicationHandlers.contains(name);
}

void MainMenuBar::AddWindowHandler(QWidget* window, const QString& name, Handler handler)
{
    if (!window)
        return;
    dropGoneWindows();
    // Bound to the top-level window, as windowHandler compares with that; any widget inside the
    // window may therefore be passed in.
    QWidget* top = window->window();
    for (WindowHandler& entry : state().windowHandlers) {
        if (entry.window == top && entry.name == name) {
            // The item was already in reach for this window, so replacing its handler changes no
            // enabled state.
            entry.handler = std::move(handler);
            return;
        }
    }
    state().windowHandlers.append({top, name, std::move(handler)});
    UpdateAllEnabledStates();
}

// The pointer is compared as given, without going up to its top-level window, so pass the window
// itself. Entries of destroyed windows are dropped along the way.
void MainMenuBar::RemoveWindowHandlers(QWidget* window)
{
    auto& handlers = state().windowHandlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(),
                                  [window](const WindowHandler& h) { return !h.window || h.window == window; }),
                   handlers.end());
    UpdateAllEnabledStates();
}

// An Edit item whose window handler is absent or answers false falls back to the text operation.
// For other items a declining window handler passes the choice on to the application's handler,
// whose answer is returned.
bool MainMenuBar::Choose(const QString& name, QWidget* front, int index)
{
    if (editItemNames().contains(name)) {
        // A window that edits something other than text controls (a web page) handles them itself.
        if (const Handler* own = windowHandler(name, front)) {
            const Handler handler = *own;
            if (handler(index))
                return true;
        }
        return editOperation(name, focusedTextControl(front), true);
    }
    if (name == QLatin1String("FileQuit")) {
        // The platform's quit request: App asks for confirmation and closes.
        QCoreApplication::quit();
        return true;
    }
    // Copies: a handler may rebind or close its window while it runs.
    if (const Handler* own = windowHandler(name, front)) {
        const Handler handler = *own;
        if (handler(index))
            return true;
    }
    // Looked up only after the window's handler has declined, so a binding which that handler has
    // just changed is the one used.
    const auto found = state().applicationHandlers.constFind(name);
    if (found != state().applicationHandlers.cend()) {
        const Handler handler = found.value();
        return handler(index);
    }
    return false;
}

// Asks only whether a handler is bound, without calling it, so an enabled item can still be
// declined when chosen. Passing false to editOperation keeps the check free of side effects.
bool MainMenuBar::IsEnabledFor(const QString& name, QWidget* front)
{
    if (editItemNames().contains(name))
        return windowHandler(name, front) || editOperation(name, focusedTextControl(front), false);
    if (name == QLatin1String("FileQuit"))
        return true;
    return windowHandler(name, front) || HasApplicationHandler(name);
}

void MainMenuBar::UpdateEnabledStates()
{
    QWidget* front = FrontWindow();
    // Only the bar's own menus: when their titles do not fit, the bar keeps the overflowing ones
    // in an unnamed popup of its own, whose items are those titles and must stay enabled.
    for (const ItemDefinition& def : Definition()) {
        if (!def.menu.isEmpty())
            continue;
        QMenu* menu = Menu(def.name);
        if (!menu)
            continue;
        // Menus themselves are always in reach.
        menu->menuAction()->setEnabled(true);
        const auto items = menu->actions();
        for (QAction* item : items) {
            if (item->isSeparator())
                continue;
            // The object name set in BuildMenu is the key here, so renaming an action would cut it
            // off from its handlers.
            item->setEnabled(IsEnabledFor(item->objectName(), front));
        }
    }
}

void MainMenuBar::UpdateAllEnabledStates()
{
    for (MainMenuBar* bar : AllBars())
        bar->UpdateEnabledStates();
}

// Unlike GetInstance, this does not create the shared bar, so it gives nullptr until that bar has
// been built.
QMenu* MainMenuBar::ActionsMenu()
{
    MainMenuBar* bar = state().shared;
    return bar ? bar->Menu(QStringLiteral("ActionsMenu")) : nullptr;
}

// The caption is stored even when no bar exists yet, and a later call for the same name overwrites
// it.
void MainMenuBar::SetItemCaption(const QString& name, const QString& caption)
{
    state().captions.insert(name, caption);
    for (MainMenuBar* bar : AllBars()) {
        if (QAction* item = bar->Item(name))
            item->setText(caption);
    }
}

void MainMenuBar::SetItemIcon(const QString& name, const QIcon& icon)
{
    state().icons.insert(name, icon);
    for (MainMenuBar* bar : AllBars()) {
        if (QAction* item = bar->Item(name))
            item->setIcon(icon);
    }
}

// Goes through SetItemIcon, so the choice is also stored for later bars. It replaces an icon set
// earlier for any item that has a picture in the definition.
void MainMenuBar::SetIconsForAppearance(bool darkAppearance)
{
    for (const ItemDefinition& def : Definition()) {
        if (!def.icon.isEmpty())
            SetItemIcon(def.name, QIcon(tavrin::pictures::ForAppearance(def.icon, darkAppearance)));
    }
}

void MainMenuBar::ResetForTests()
{
    MenuState& s = state();
    QObject::disconnect(s.focusConnection);
    s.focusConnection = {};
    const QList<QPointer<MainMenuBar>> bars = s.bars;
    // Cleared before the deletion below, so the destructor finds nothing left to remove. Bars
    // still owned by windows are no longer listed and miss later updates to all bars.
    s.bars.clear();
    // Bars owned by windows go with their windows; the shared one is ours.
    delete s.shared.data();
    s.shared = nullptr;
    Q_UNUSED(bars);
    s.applicationHandlers.clear();
    s.windowHandlers.clear();
    s.captions.clear();
    s.icons.clear();
}
