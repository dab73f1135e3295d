#pragma once

#include <QIcon>
#include <QList>
#include <QMenuBar>
#include <QString>

#include <functional>
#include <optional>

class QAction;
class QMenu;

// The application's menu bar: File, Edit, Actions, View and Help, every menu and item found by
// its name (the QObject name). One definition serves every window: the shared instance is the
// application's bar (the global bar where the platform has one), and each window that shows a
// menu bar gets its own copy through InstallOn, as a window holds one bar on Linux.
//
// A choice of an item runs the handler bound to its name: first the front window's (the window
// whose bar was used), then the application's. Items are enabled exactly when such a handler is
// in reach (for the Edit items: when the focused text control supports the operation), so a
// window without a handler of its own sees the item disabled.
class MainMenuBar : public QMenuBar {
    Q_OBJECT
public:
    // A handler gets the item's index in its group (0 unless the item sets one) and answers true
    // when it has handled the choice.
    using Handler = std::function<bool(int index)>;

    enum class Kind { Plain, Preferences, Quit, ApplicationMenu };

    // One menu or item of the definition. A menu's row has an empty menu name.
    struct ItemDefinition {
        QString menu;                      // name of the menu that holds the item
        QString name;
        QString caption;                   // "-": a separator
        std::optional<QString> shortcut;   // "Cmd" is the platform's command modifier (Ctrl here)
        QString icon;                      // picture name; empty: none
        Kind kind = Kind::Plain;
        int index = 0;
    };

    // Builds the five menus (steps BuildFileMenu to BuildHelpMenu).
    explicit MainMenuBar(QWidget* parent = nullptr);
    ~MainMenuBar() override;

    // The application's bar, built on first use.
    static MainMenuBar* GetInstance();
    // Gives the window its own bar from the one definition, with the current captions and icons.
    static MainMenuBar* InstallOn(QWidget* window);
    // Every bar that exists, the shared one first.
    static QList<MainMenuBar*> AllBars();

    // The definition in bar order: each menu's row followed by its items.
    static const QList<ItemDefinition>& Definition();

    // The menu or item of a name in this bar (a menu is reached as its menuAction()).
    QAction* Item(const QString& name) const;
    QMenu* Menu(const QString& name) const;
    // The window whose handlers this bar reaches first; for the shared bar the active window.
    QWidget* FrontWindow() const;

    // Application handlers, bound by name without checking that an item bears it.
    static void AddApplicationHandler(const QString& name, Handler handler);
    static bool HasApplicationHandler(const QString& name);
    // A window's own handler for a name; it goes when the window goes.
    static void AddWindowHandler(QWidget* window, const QString& name, Handler handler);
    static void RemoveWindowHandlers(QWidget* window);

    // The user's choice of the item of a name with front as the front window. False when no
    // handler took it. Failures go to the caller.
    static bool Choose(const QString& name, QWidget* front, int index = 0);
    // Whether an item of that name is in reach with front as the front window.
    static bool IsEnabledFor(const QString& name, QWidget* front);
    // Re-evaluates every item of this bar / of every bar.
    void UpdateEnabledStates();
    static void UpdateAllEnabledStates();

    // The Actions menu of the application's bar (nullptr when it has none).
    static QMenu* ActionsMenu();
    // A caption or icon change that reaches every bar, also those made later.
    static void SetItemCaption(const QString& name, const QString& caption);
    static void SetItemIcon(const QString& name, const QIcon& icon);
    // Gives every item with an icon the member of its pair that stands out in that appearance.
    static void SetIconsForAppearance(bool darkAppearance);

    // Tests only: drop every bar and handler.
    static void ResetForTests();

private:
    void BuildFileMenu();
    void BuildEditMenu();
    void BuildActionsMenu();
    void BuildViewMenu();
    void BuildHelpMenu();
    void BuildMenu(const QString& menuName);
    void ItemTriggered(const QString& name, int index);
};
