#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace tavrin {

// The application's menu commands, bound to the menu bar by name, and the update settings that
// the update check reads.
class MenuCommands {
public:
    MenuCommands() = delete;

    // Binds the fourteen command names to the handlers below (once, after the menu bar exists).
    static void _ApplicationAddMenuHandlers();
    static bool _ActionsAddtqignorefiles_Action();
    static bool _ActionsPause_Action();
    static bool _ActionsRemoveFolderIcons_Action();
    static bool _ActionsRestart_Action();
    static bool _ActionsSetFolderIcon_Action();
    static bool _ActionsTest_Action();
    static bool _emailDeviceID_Action();
    static bool _HelpAbout_Action();
    static bool _HelpFAQ_Action(int index);
    static bool _HelpSupport_Action();
    static bool _openAdminPortal_Action();
    static bool _Preferences_Action();
    static bool _showDeviceID_Action();
    static bool _viewActivity_Action();
    // Opens a new mail (through the modal seam) whose subject and body carry this device's ID.
    static void SendDeviceIDByEmail();
    // The support site's home page (FAQ and support); TAVRIN_SUPPORT_URL replaces the default.
    static QString SupportSiteUrl();
    // The support e-mail address of the About window.
    static QString SupportEmailAddress();
    // The hidden event-watcher window, when one has been made.
    static inline QPointer<QWidget> eventWatcher;
    // The live state of the Shift key (tests replace the probe).
    static bool ShiftKeyDown();
    static inline std::function<bool()> shiftKeyProbeForTests;

    // ---- Update settings ----
    // Key to value, from updateconfig.txt; none until read and after a failed read.
    static inline std::optional<QMap<QString, QString>> updateConfig;
    static inline QString mPrefFolder;
    // Reads the support folder's updateconfig.txt (installing the bundle's copy when there is
    // none). The public key is always the bundle's. True when the settings were read.
    static bool loadUpdateConfig();
    static void CheckForUpdates();
    // After a relaunch by the update: tells whether the last update succeeded or failed.
    static void ShowUpdateResults();

    // Tests only: the menu commands' and update settings' state back to its start value.
    static void ResetCommandsForTests();
};

} // namespace tavrin
