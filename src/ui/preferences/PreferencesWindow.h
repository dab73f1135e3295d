#pragma once

#include "base/ObserverInterface.h"
#include "ui/preferences/PreferencesSettings.h"

#include <QDialog>
#include <QPointer>

#include <optional>

class QAction;
class QGroupBox;
class QLabel;
class QStackedWidget;
class QToolBar;
class QVBoxLayout;

namespace tavrin {

struct WindowHooks;
class AdvancedContainerControl;
class AdvancedToolbarContainer;
class Configuration;
class BandwidthContainerControl;
class ChooseDevicesContainerControl;
class ChooseFoldersContainerControl;
class DiscoveryServersContainerControl;
class DiskUseContainerControl;
class GeneralContainerControl;
class IgnoredDeviceListController;
class IgnoredFolderListController;
class OKCancelButton;
class RegularToolbarContainer;
class RelayServersContainerControl;
class SelectablePopupMenu;

// The modal preferences window: General (device name, restart on wake, bandwidth, disk), the
// Connections and Advanced pages (only on the advanced toolbar, opened with Shift held) and the
// Ignored page. It reads the configuration client when it opens, and writes it at most once, at
// OK, when anything changed: every value is computed and checked first, then written, posted once
// and published. A refused value leaves the records untouched and the window open.
// While the daemon's settings have not been read (not signed in, the daemon not answering), the
// window says so, its panels are empty and disabled and OK is off; it takes the settings when the
// configuration client publishes them.
//
// The inherited PreferencesBaselines hold what loading found (the baselines of the change check).
class PreferencesWindow : public QDialog, public PreferencesBaselines, public ObserverInterface {
    Q_OBJECT
public:
    enum Page { GeneralPage = 0, ConnectionsPage = 1, AdvancedPage = 2, IgnoredPage = 3 };

    explicit PreferencesWindow(QWidget* parent = nullptr);
    ~PreferencesWindow() override;

    // The preferences window that is open, or nullptr when none is.
    static PreferencesWindow* OpenInstance();
    // The Preferences command: a new window, shown modally; returns when it has closed.
    static void ShowModal();
    // Installs showPreferencesWindow.
    static void InstallHooks(WindowHooks& hooks);

    // Shows the page of a toolbar item (by its name) and pushes that item alone.
    virtual void ButtonPushed(QAction* item, QToolBar* toolbar);
    // Writes the settings into the configuration client, posts once and publishes once. Throws
    // PreferencesCommit::Refused, changing nothing, when a value cannot be saved.
    virtual void CommitChanges();
    // {"ip", "port"} of a listener address.
    virtual QVariantMap ListenAddressSplit(const QString& address) const;
    // Binds and loads the two ignored lists.
    virtual void SetUpIgnoredItems();
    // Anything to save: the server lists, the ignored lists or a panel value against its baseline.
    bool CheckFieldChanges() const;
    // Fills the panels and the baselines from the configuration client.
    void LoadConfiguration();
    // The configuration client publishes: the first configuration fills the panels.
    void Update(const QVariantMap& payload) override;

    // What the panels hold now.
    PreferencesFields ReadFields() const;
    int CurrentPage() const;

    // A server dialog changed a server list.
    bool changed = false;
    // True while ButtonPushed sets the pushed states; the toolbars drop actions meanwhile.
    bool TogglingToolButtons = false;
    // The panels show the daemon's settings (read when the window opened or since).
    bool configurationLoaded = false;

    QPointer<AdvancedToolbarContainer> atc;
    QPointer<RegularToolbarContainer> rtc;
    IgnoredFolderListController* ignoredFoldersController = nullptr;
    IgnoredDeviceListController* ignoredDevicesController = nullptr;

    OKCancelButton* SavePreferencesButton = nullptr;
    QStackedWidget* PreferencesPanel = nullptr;
    QGroupBox* GroupBoxIgnored = nullptr;
    QLabel* ignoreHelpLabel = nullptr;
    GeneralContainerControl* GeneralContainer = nullptr;
    BandwidthContainerControl* BandwidthContainer = nullptr;
    DiskUseContainerControl* DiskUseContainer = nullptr;
    RelayServersContainerControl* RelayServersContainer = nullptr;
    DiscoveryServersContainerControl* DiscoveryServersContainer = nullptr;
    AdvancedContainerControl* AdvancedContainer = nullptr;
    SelectablePopupMenu* Chooser = nullptr;
    QStackedWidget* ignoredPanels = nullptr;
    ChooseFoldersContainerControl* ChooseFoldersContainer = nullptr;
    ChooseDevicesContainerControl* ChooseDevicesContainer = nullptr;
    // Shown while the daemon's settings cannot be read.
    QLabel* SettingsNotReadLabel = nullptr;

    static QString kPreferencesTitleLS(const QString& language = {});
    static QString kUncheckFoldersHelpLS(const QString& language = {});
    static QString kUncheckDevicesHelpLS(const QString& language = {});
    // Why the daemon's settings are not shown: it does not answer (or has not yet), or it answers
    // only to refuse tavrin, without a key (not signed in) or refusing the one it holds.
    static QString kSettingsCannotBeReadLS(const QString& language = {});
    static QString kSettingsRefusedLS(bool keyHeld, const QString& language = {});

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Event_Open();
    void SavePreferencesButton_Action();
    void SavePreferencesButton_CancelAction();
    void Chooser_Change();
    // Runs the field checks of the panels the user edited; on a failure shows that panel's page.
    bool RunPanelChecks(const PreferencesFields& fields);
    void ShowPage(Page page);
    // Empties and disables the panels and turns OK off until the settings are read.
    void ShowSettingsNotRead(Configuration& config);
    // The panels and OK work again; the caller fills the panels.
    void ShowSettingsRead(Configuration& config, const PreferencesFields& fields);
    QToolBar* Toolbar() const;

    QVBoxLayout* mLayout = nullptr;
    // The panels as laid out, kept while the daemon's settings are not known: a configuration
    // without a listener record leaves the Advanced panel as laid out.
    std::optional<PreferencesFields> mLayoutFields;
    static QString SettingsNotReadText();
    bool mOpened = false;
    // Whether the configuration held a gui record when the window opened.
    bool mHasGui = false;
};

} // namespace tavrin
