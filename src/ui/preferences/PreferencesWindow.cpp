/*
 * Runs the modal preferences dialog, from filling its panels to saving the edits. The first show
 * leads to Event_Open, which adds the toolbar and calls LoadConfiguration. That either fills the
 * panels or, while the client has no options, blanks and disables them and observes the client and
 * the daemon's status until Update can load. OK takes a snapshot with ReadFields, checks the
 * edited panels, compares the snapshot with the baselines the window itself carries (passed as
 * *this) and commits. The configurationLoaded flag guards this path, so blank panels are not saved
 * as settings.
 */
#include "ui/preferences/PreferencesWindow.h"

#include "base/App.h"
#include "widgetkit/MessageBoxes.h"
#include "base/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "common/Localization.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/Status.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/preferences/AdvancedContainerControl.h"
#include "ui/preferences/BandwidthContainerControl.h"
#include "ui/preferences/DiscoveryServersContainerControl.h"
#include "ui/preferences/DiskUseContainerControl.h"
#include "ui/preferences/GeneralContainerControl.h"
#include "ui/preferences/IgnoredDeviceListController.h"
#include "ui/preferences/IgnoredFolderListController.h"
#include "ui/preferences/PreferencesChanged.h"
#include "ui/preferences/PreferencesCommit.h"
#include "ui/preferences/AdvancedPreferencesToolbar.h"
#include "ui/preferences/RegularPreferencesToolbar.h"
#include "ui/preferences/AdvancedToolbarContainer.h"
#include "ui/preferences/RegularToolbarContainer.h"
#include "ui/preferences/RelayServersContainerControl.h"
#include "ui/preferences/ServerListbox.h"
#include "ui/widgets/ChooseDevicesContainerControl.h"
#include "ui/widgets/ListSearchField.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"
#include "ui/widgets/SelectablePopupMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tavrin {

namespace {

// Holds the window that Event_Open recorded, or null. It is returned by reference so that callers
// can assign to it, and the QPointer turns null by itself when the window is destroyed.
QPointer<PreferencesWindow>& OpenWindow()
{
    static QPointer<PreferencesWindow> window;
    return window;
}

// Prefixes the name to form the lookup key: "kPreferencesTitleLS" is looked up as
// "PreferencesWindow.kPreferencesTitleLS".
QString Look(const char* name, const QString& builtIn, const QString& language)
{
    return Localization::Lookup(QStringLiteral("PreferencesWindow.") + QLatin1String(name), builtIn, language);
}

// Content area of the window, below the toolbar.
constexpr int kContentWidth = 600;
// The OK/Cancel control ends exactly here: its top 414 plus its height 54 is 468. Moving it down
// means raising this value too.
constexpr int kContentHeight = 468;

// A name's position is its page's index in PreferencesPanel, so the order must follow the Page
// values. ButtonPushed searches by name and ShowPage indexes by page.
const char* const kPageButtons[] = {"GeneralButton", "ConnectionsButton", "AdvancedButton", "IgnoredButton"};

} // namespace

QString PreferencesWindow::kPreferencesTitleLS(const QString& language)
{
    return Look("kPreferencesTitleLS", QStringLiteral("Preferences"), language);
}

QString PreferencesWindow::kUncheckFoldersHelpLS(const QString& language)
{
    return Look("kUncheckFoldersHelpLS", QStringLiteral("Uncheck folders to stop ignoring them."), language);
}

QString PreferencesWindow::kUncheckDevicesHelpLS(const QString& language)
{
    return Look("kUncheckDevicesHelpLS", QStringLiteral("Uncheck devices to stop ignoring them."), language);
}

QString PreferencesWindow::kSettingsCannotBeReadLS(const QString& language)
{
    return Look("kSettingsCannotBeReadLS",
                QStringLiteral("tavrin cannot read tavrind's settings now: none are shown and nothing can be saved. "
                               "They show here as soon as tavrind answers."),
                language);
}

// The two cases have separate lookup keys, so a translation has to supply both texts.
QString PreferencesWindow::kSettingsRefusedLS(bool keyHeld, const QString& language)
{
    return keyHeld ? Look("kSettingsRefusedKeyLS",
                          QStringLiteral("tavrind refuses tavrin's key, so none of its settings are shown and nothing can "
                                         "be saved. Quit tavrin and start it again to sign in again."),
                          language)
                   : Look("kSettingsRefusedNotSignedInLS",
                          QStringLiteral("Not signed in: tavrind refuses tavrin, so none of its settings are shown and "
                                         "nothing can be saved. Quit tavrin and start it again to sign in."),
                          language);
}

QString PreferencesWindow::SettingsNotReadText()
{
    // The daemon that answers only to refuse us says why itself; a silent one (or none asked
    // yet) may still answer.
    const Status* status = Status::GetInstance();
    // Both tests are needed: a refusal counts only while the daemon answers. Whether a key is held
    // then picks the wording.
    if (status->IsAnswering() && status->IsRefusing())
        return kSettingsRefusedLS(!mAPIKey.isEmpty());
    return kSettingsCannotBeReadLS();
}

// Builds the controls with their layout values only; the toolbar and the settings wait for
// Event_Open. CustomizeWindowHint with just the title hint leaves the title bar without a close
// button, so the usual ways out are OK, Cancel and Escape.
PreferencesWindow::PreferencesWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("PreferencesWindow"));
    setWindowTitle(kPreferencesTitleLS());
    setModal(true);

    mLayout = new QVBoxLayout(this);
    mLayout->setContentsMargins(0, 0, 0, 0);
    mLayout->setSpacing(0);
    // The window keeps the size of its toolbar and content (set once the toolbar is in), but on a
    // screen too small for it the content scrolls, so that OK and Cancel stay reachable.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("PreferencesContentScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The content keeps its fixed size instead of following the viewport, because its controls are
    // placed by absolute geometry.
    scroller->setWidgetResizable(false);
    auto* content = new QWidget;
    content->setFixedSize(kContentWidth, kContentHeight);
    scroller->setWidget(content);
    mLayout->addWidget(scroller);

    // Controls on a page are placed in the page's own coordinates: the window's layout positions
    // less the page panel's offset.
    SavePreferencesButton = new OKCancelButton(content);
    SavePreferencesButton->setGeometry(368, 414, 212, 54);
    PreferencesPanel = new QStackedWidget(content);
    PreferencesPanel->setGeometry(20, 20, 560, 395);
    QWidget* pages[4];
    // The pages are added in array order, so the index in pages, the index in the stack and the
    // Page value are the same number.
    for (QWidget*& page : pages) {
        page = new QWidget(PreferencesPanel);
        PreferencesPanel->addWidget(page);
    }

    // Created before the chooser and the ignored lists, which are its siblings on the page and
    // overlap it: later siblings are stacked on top, so the box stays behind them.
    GroupBoxIgnored = new QGroupBox(pages[IgnoredPage]);
    GroupBoxIgnored->setGeometry(2, 2, 556, 391);
    ignoreHelpLabel = new QLabel(kUncheckFoldersHelpLS(), GroupBoxIgnored);
    ignoreHelpLabel->setGeometry(211, 11, 325, 20);

    // The three panels of this page fill its height of 395: 0 to 110, 129 to 265 and 285 to 395,
    // with gaps of 19 and 20.
    GeneralContainer = new GeneralContainerControl(pages[GeneralPage]);
    GeneralContainer->setGeometry(0, 0, 560, 110);
    BandwidthContainer = new BandwidthContainerControl(pages[GeneralPage]);
    BandwidthContainer->setGeometry(0, 129, 560, 136);
    DiskUseContainer = new DiskUseContainerControl(pages[GeneralPage]);
    DiskUseContainer->setGeometry(0, 285, 560, 110);
    RelayServersContainer = new RelayServersContainerControl(pages[ConnectionsPage]);
    RelayServersContainer->setGeometry(0, 0, 560, 206);
    DiscoveryServersContainer = new DiscoveryServersContainerControl(pages[ConnectionsPage]);
    DiscoveryServersContainer->setGeometry(0, 229, 560, 166);
    AdvancedContainer = new AdvancedContainerControl(pages[AdvancedPage]);
    AdvancedContainer->setGeometry(0, 0, 560, 334);

    Chooser = new SelectablePopupMenu(pages[IgnoredPage]);
    Chooser->addItems({QStringLiteral("Folders"), QStringLiteral("Devices")});
    Chooser->setCurrentIndex(0);
    Chooser->setGeometry(20, 13, 178, 20);
    ignoredPanels = new QStackedWidget(pages[IgnoredPage]);
    ignoredPanels->setGeometry(20, 45, 520, 330);
    // Made without a parent; adding them to the stack below makes it their owner. Their order must
    // match the chooser's rows, folders first.
    ChooseFoldersContainer = new ChooseFoldersContainerControl;
    ChooseDevicesContainer = new ChooseDevicesContainerControl;
    ignoredPanels->addWidget(ChooseFoldersContainer);
    ignoredPanels->addWidget(ChooseDevicesContainer);
    ignoredPanels->setCurrentIndex(0);
    PreferencesPanel->setCurrentIndex(GeneralPage);

    // Beside OK and Cancel, on every page.
    SettingsNotReadLabel = new QLabel(content);
    SettingsNotReadLabel->setObjectName(QStringLiteral("SettingsNotReadLabel"));
    SettingsNotReadLabel->setTextFormat(Qt::PlainText);
    SettingsNotReadLabel->setWordWrap(true);
    SettingsNotReadLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The label ends at x = 20 + 348 = 368, where the OK/Cancel control begins, so a longer text
    // has to wrap within the 50 pixels of height.
    SettingsNotReadLabel->setGeometry(20, 416, 348, 50);
    SettingsNotReadLabel->hide();

    // The action can throw more than the two kinds of exception it catches itself, and Qt does not
    // support exceptions passing through its signal delivery, hence the guarded call.
    connect(SavePreferencesButton, &OKCancelButton::Action, this, [this] {
        App::RunGuarded([this] { SavePreferencesButton_Action(); });
    });
    connect(SavePreferencesButton, &OKCancelButton::CancelAction, this, [this] { SavePreferencesButton_CancelAction(); });
    // Connected last, so filling the popup above does not call Chooser_Change; the first row, list
    // and help text are set by hand instead.
    connect(Chooser, &QComboBox::currentIndexChanged, this, [this] { Chooser_Change(); });
}

PreferencesWindow::~PreferencesWindow()
{
    // Only the recorded window removes the handler. One that was never shown, or that a later
    // window has replaced in the record, must not take away the handler of the window that is
    // open.
    if (OpenWindow() == this) {
        SetPreferencesChangedHandler({});
        OpenWindow() = nullptr;
    }
}

// Null when no window has opened or the recorded one is gone.
PreferencesWindow* PreferencesWindow::OpenInstance()
{
    return OpenWindow().data();
}

void PreferencesWindow::ShowModal()
{
    // The window lives on the stack, so it is destroyed when this call ends, and each opening
    // starts with new controls and newly loaded baselines.
    PreferencesWindow window;
    ModalSeam::Exec(window);
}

void PreferencesWindow::InstallHooks(WindowHooks& hooks)
{
    hooks.showPreferencesWindow = &PreferencesWindow::ShowModal;
}

void PreferencesWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // A dialog gets a show event each time it is shown. Without this flag a second one would
    // insert another toolbar and load everything again over the user's edits.
    if (mOpened)
        return;
    mOpened = true;
    App::RunGuarded([this] { Event_Open(); });
}

// Runs once, inside the first show event. The toolbar has to be in place before the size is worked
// out, since its size hint is part of the sum.
void PreferencesWindow::Event_Open()
{
    OpenWindow() = this;
    QPointer<PreferencesWindow> self(this);
    // The handler holds a QPointer rather than the bare this, so a call after the window is gone
    // does nothing. The flag it sets is one of the inputs of CheckFieldChanges.
    SetPreferencesChangedHandler([self] {
        if (self)
            self->changed = true;
    });

    // Exactly one of atc and rtc is set here, and Toolbar() finds the toolbar through whichever it
    // is.
    PreferencesToolbarContainer* carrier = nullptr;
    if (App::advancedPrefsAvailable)
        carrier = atc = new AdvancedToolbarContainer(this);
    else
        carrier = rtc = new RegularToolbarContainer(this);
    // Until this is set the carrier drops every click, so it comes before the toolbar can be seen.
    carrier->prefsWindow = this;
    // The toolbar runs along the top, above the content area.
    mLayout->insertWidget(0, carrier);
    // The window is already visible, and a child added to a visible widget has to be shown
    // explicitly. This also brings the toolbar the Show event on which its pictures are chosen.
    carrier->show();
    // At least as wide as the content and wider if the toolbar needs it: a toolbar hint of 640 by
    // 60 gives 640 by 528. Equal minimum and maximum sizes then keep the user from resizing the
    // window.
    const QSize natural(qMax(kContentWidth, carrier->sizeHint().width()), carrier->sizeHint().height() + kContentHeight);
    setMinimumSize(natural);
    setMaximumSize(natural);
    resize(natural);

    SetUpIgnoredItems();
    LoadConfiguration();
}

// Null until Event_Open has made a carrier; ShowPage allows for that.
QToolBar* PreferencesWindow::Toolbar() const
{
    if (atc)
        return atc->toolbar();
    if (rtc)
        return rtc->toolbar();
    return nullptr;
}

// Switches to the page whose button name matches and makes that button the only pushed one. An
// unknown name leaves the page as it is. A null item also matches no page and leaves no button
// pushed.
void PreferencesWindow::ButtonPushed(QAction* item, QToolBar* toolbar)
{
    const QString name = item ? item->objectName() : QString();
    for (int page = 0; page < 4; ++page) {
        if (name == QLatin1String(kPageButtons[page]))
            PreferencesPanel->setCurrentIndex(page);
    }
    // Marks the pushed states below as set by the window, so that the carrier's tb_Action does not
    // send them back here as clicks.
    TogglingToolButtons = true;
    if (toolbar) {
        // The click has already toggled the button. Clicking the button of the current page would
        // leave it unpushed, so its state is set again here along with the others.
        for (QAction* button : toolbar->actions())
            button->setChecked(button == item);
    }
    TogglingToolButtons = false;
}

// Goes through ButtonPushed so that toolbar and page stay in step. When there is no toolbar yet,
// or it has no button for this page, only the page changes. The lookup works because AddButton
// makes each action a named child of the toolbar.
void PreferencesWindow::ShowPage(Page page)
{
    QToolBar* toolbar = Toolbar();
    QAction* button = toolbar ? toolbar->findChild<QAction*>(QLatin1String(kPageButtons[page])) : nullptr;
    if (button)
        ButtonPushed(button, toolbar);
    else
        PreferencesPanel->setCurrentIndex(page);
}

int PreferencesWindow::CurrentPage() const
{
    return PreferencesPanel->currentIndex();
}

void PreferencesWindow::SetUpIgnoredItems()
{
    // The choosers' own hints speak of sharing; here they would mislead.
    ChooseFoldersContainer->SearchTextField->setPlaceholderText(QString());
    ChooseFoldersContainer->SearchTextField->setToolTip(QString());
    ChooseDevicesContainer->SearchTextField->setPlaceholderText(QString());
    ChooseDevicesContainer->SearchTextField->setToolTip(QString());

    // The list and its search field must share one controller, since the commit later asks this
    // controller alone which folders were unignored. The window is its parent and so deletes it.
    // The devices below follow the same pattern.
    ignoredFoldersController = new IgnoredFolderListController(ChooseFoldersContainer->FolderListbox);
    ignoredFoldersController->setParent(this);
    ChooseFoldersContainer->FolderListbox->controller = ignoredFoldersController;
    ChooseFoldersContainer->SearchTextField->controller = ignoredFoldersController;
    ignoredFoldersController->LoadFolders();

    ignoredDevicesController = new IgnoredDeviceListController(ChooseDevicesContainer->DeviceListbox);
    ignoredDevicesController->setParent(this);
    ChooseDevicesContainer->DeviceListbox->controller = ignoredDevicesController;
    ChooseDevicesContainer->SearchTextField->controller = ignoredDevicesController;
    ignoredDevicesController->LoadDevices();
}

void PreferencesWindow::Chooser_Change()
{
    const int row = Chooser->currentIndex();
    // Any row but 0 shows the devices, also -1 for no selection; the help text below uses the same
    // test, so the two agree.
    ignoredPanels->setCurrentIndex(row == 0 ? 0 : 1);
    ignoreHelpLabel->setText(row == 0 ? kUncheckFoldersHelpLS() : kUncheckDevicesHelpLS());
}

QVariantMap PreferencesWindow::ListenAddressSplit(const QString& address) const
{
    return PreferencesSettings::ListenAddressSplit(address);
}

// Called at opening and again from Update until it succeeds. Load writes the baselines straight
// into the window and the panel values into a local snapshot, from which the controls are then
// filled.
void PreferencesWindow::LoadConfiguration()
{
    Configuration* config = Configuration::GetInstance();
    PreferencesFields fields;
    configurationLoaded = PreferencesSettings::Load(*config, mMyID, *this, fields);
    if (!configurationLoaded) {
        ShowSettingsNotRead(*config);
        return;
    }
    // Has to come before the controls are filled: it enables the panels, records hasGui and may
    // put layout values back into the listener fields.
    ShowSettingsRead(*config, fields);

    BandwidthContainer->MaxDownloadPopUp->setCurrentIndex(fields.maxDownloadRow);
    BandwidthContainer->MaxDownloadField->setText(fields.maxDownloadText);
    BandwidthContainer->MaxUploadPopUp->setCurrentIndex(fields.maxUploadRow);
    BandwidthContainer->MaxUploadField->setText(fields.maxUploadText);
    BandwidthContainer->LimitLanBandwidthCheckBox->setChecked(fields.limitBandwidthInLan);
    GeneralContainer->DeviceNameField->setText(fields.deviceName);
    GeneralContainer->RestartOnWakeCheckBox->setChecked(fields.restartOnWakeup);
    DiskUseContainer->MinDiskSpaceField->setText(fields.minDiskSpaceText);
    DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->SelectRow(fields.minDiskSpaceUnit);
    DiskUseContainer->DefaultPathTextField->setText(fields.defaultPath);
    RelayServersContainer->EnableRelaysCheckBox->setChecked(fields.relaysEnabled);
    // The lists give each row its entry and delete tips themselves.
    for (const QString& entry : std::as_const(fields.relayServers))
        RelayServersContainer->RelayServersListbox->AppendEntry(entry);
    // These loops add entries to the lists and clear nothing first, so the panels may be filled
    // only once. Update ensures this by not loading again after a success.
    for (const QString& entry : std::as_const(fields.discoveryServers))
        DiscoveryServersContainer->DiscoveryServersListbox->AppendEntry(entry);
    // Without a GUI record the listener fields keep their layout values, and ReadFields passes the
    // same hasGui on to the change check and the commit.
    if (fields.hasGui) {
        AdvancedContainer->ListenPortField->setText(fields.listenPort);
        AdvancedContainer->ListenAddressField->setText(fields.listenAddress);
        AdvancedContainer->UseTLSCheckBox->setChecked(fields.useTLS);
        AdvancedContainer->DebuggingCheckBox->setChecked(fields.debugging);
    }
}

// Puts the window into its waiting state. It can run several times, as each Update with folders
// tries to load again and may fail again.
void PreferencesWindow::ShowSettingsNotRead(Configuration& config)
{
    // Only on the first run: the layout values must be read before the fields are cleared below,
    // and a second run would record blanks in their place. The same test keeps the window from
    // registering twice as an observer.
    if (!mLayoutFields) {
        mLayoutFields = ReadFields();
        config.RegisterObserver(this);
        Status::GetInstance()->RegisterObserver(this);
    }
    SettingsNotReadLabel->setText(SettingsNotReadText());
    // Nothing may pass for the daemon's settings: the panels' own layout values ("Computer Name",
    // 10 %) are not its values, and a field that cannot be saved is no field to edit.
    GeneralContainer->DeviceNameField->clear();
    GeneralContainer->RestartOnWakeCheckBox->setChecked(false);
    BandwidthContainer->MaxDownloadField->clear();
    // Row -1 shows no unit at all; leaving a unit selected would look like a setting of the
    // daemon.
    BandwidthContainer->MaxDownloadPopUp->setCurrentIndex(-1);
    BandwidthContainer->MaxUploadField->clear();
    BandwidthContainer->MaxUploadPopUp->setCurrentIndex(-1);
    BandwidthContainer->LimitLanBandwidthCheckBox->setChecked(false);
    DiskUseContainer->MinDiskSpaceField->clear();
    DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->setCurrentIndex(-1);
    DiskUseContainer->DefaultPathTextField->clear();
    RelayServersContainer->EnableRelaysCheckBox->setChecked(false);
    AdvancedContainer->ListenAddressField->clear();
    AdvancedContainer->ListenPortField->clear();
    AdvancedContainer->UseTLSCheckBox->setChecked(false);
    AdvancedContainer->DebuggingCheckBox->setChecked(false);
    // Has to follow the clearing, because the baselines are taken from what the controls show at
    // this moment. Taken earlier, they would differ from the blank fields and count as edits.
    PreferencesSettings::BaselinesOf(ReadFields(), *this);
    PreferencesPanel->setEnabled(false);
    // Only the OK half is disabled, so the user can still cancel.
    SavePreferencesButton->ActionButton()->setEnabled(false);
    SettingsNotReadLabel->show();
}

// Leaves the waiting state if the window was in it. mLayoutFields holds a value exactly while the
// window waits, so on a load that succeeds at once the inner block is skipped.
void PreferencesWindow::ShowSettingsRead(Configuration& config, const PreferencesFields& fields)
{
    mHasGui = fields.hasGui;
    if (mLayoutFields) {
        // Only the listener fields need their layout values back: LoadConfiguration fills the
        // other cleared fields itself, but skips these when there is no GUI record. The window
        // then looks the same as if it had loaded at once.
        if (!fields.hasGui) {
            AdvancedContainer->ListenAddressField->setText(mLayoutFields->listenAddress);
            AdvancedContainer->ListenPortField->setText(mLayoutFields->listenPort);
            AdvancedContainer->UseTLSCheckBox->setChecked(mLayoutFields->useTLS);
            AdvancedContainer->DebuggingCheckBox->setChecked(mLayoutFields->debugging);
        }
        // Emptied together with the removal of both observers, as the two were set up together.
        mLayoutFields.reset();
        config.RemoveObserver(this);
        Status::GetInstance()->RemoveObserver(this);
    }
    SettingsNotReadLabel->hide();
    PreferencesPanel->setEnabled(true);
    SavePreferencesButton->ActionButton()->setEnabled(true);
}

// Receives the news of both observed objects, the configuration client and the daemon's status,
// and tells them apart by the keys in the payload.
void PreferencesWindow::Update(const QVariantMap& payload)
{
    // While the settings cannot be read, the line says why as the daemon's answers change.
    if (!configurationLoaded
        && (payload.contains(QStringLiteral("daemonRefusing")) || payload.contains(QStringLiteral("daemonAnswering")))) {
        SettingsNotReadLabel->setText(SettingsNotReadText());
        return;
    }
    // Only the first complete configuration matters; later ones leave the user's page alone.
    if (configurationLoaded || !payload.contains(QStringLiteral("folders")))
        return;
    // Folders may have arrived while the options are still missing. The load then fails again, and
    // the window goes on waiting for the next payload.
    LoadConfiguration();
    if (!configurationLoaded)
        return;
    // The ignored lists were first loaded at opening, before the configuration could be read, so
    // they are loaded again now. No choice of the user is lost, because the panels were disabled
    // until this moment.
    if (ignoredFoldersController)
        ignoredFoldersController->LoadFolders();
    if (ignoredDevicesController)
        ignoredDevicesController->LoadDevices();
}

// Takes one snapshot of all controls in the form that the change check, the panel checks and the
// commit share. A new control has to be read here, or its edits go unnoticed.
PreferencesFields PreferencesWindow::ReadFields() const
{
    // A check box in its mixed state reads as not ticked.
    auto ticked = [](const QCheckBox* box) { return box->checkState() == Qt::Checked; };
    PreferencesFields fields;
    fields.deviceName = GeneralContainer->DeviceNameField->text();
    fields.restartOnWakeup = ticked(GeneralContainer->RestartOnWakeCheckBox);
    fields.maxDownloadText = BandwidthContainer->MaxDownloadField->text();
    fields.maxDownloadRow = BandwidthContainer->MaxDownloadPopUp->currentIndex();
    // The limit is read as a number besides its text and row: text and row show whether the user
    // touched it, the number whether its value really differs. Retyping the same limit in another
    // unit is thus no change.
    fields.maxRecvKbps = BandwidthContainer->maxRecvKbps();
    fields.maxUploadText = BandwidthContainer->MaxUploadField->text();
    fields.maxUploadRow = BandwidthContainer->MaxUploadPopUp->currentIndex();
    fields.maxSendKbps = BandwidthContainer->maxSendKbps();
    fields.limitBandwidthInLan = ticked(BandwidthContainer->LimitLanBandwidthCheckBox);
    fields.minDiskSpaceText = DiskUseContainer->MinDiskSpaceField->text();
    // An empty unit stands for no selection; MinDiskUnitToSave then keeps the loaded unit.
    fields.minDiskSpaceUnit = DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->currentIndex() < 0
                                  ? QString()
                                  : DiskUseContainer->MinDiskSpaceSystemUnitPopupMenu->currentText();
    fields.defaultPath = DiskUseContainer->DefaultPathTextField->text();
    fields.relaysEnabled = ticked(RelayServersContainer->EnableRelaysCheckBox);
    fields.relayServers = RelayServersContainer->GetContents();
    fields.discoveryServers = DiscoveryServersContainer->GetContents();
    // Not read from a control: it is what the last successful load reported, and false before one.
    fields.hasGui = mHasGui;
    fields.listenAddress = AdvancedContainer->ListenAddressField->text();
    fields.listenPort = AdvancedContainer->ListenPortField->text();
    fields.useTLS = ticked(AdvancedContainer->UseTLSCheckBox);
    fields.debugging = ticked(AdvancedContainer->DebuggingCheckBox);
    return fields;
}

// Adds to the snapshot what the fields cannot show: edits reported through the preferences-changed
// handler, and ignored items that were unticked. A controller that does not exist yet counts as
// having none.
bool PreferencesWindow::CheckFieldChanges() const
{
    return PreferencesSettings::CheckFieldChanges(*this, ReadFields(), changed,
                                                  ignoredDevicesController && ignoredDevicesController->ItemsWereUnignored(),
                                                  ignoredFoldersController && ignoredFoldersController->ItemsWereUnignored());
}

void PreferencesWindow::CommitChanges()
{
    // Also when the settings cannot be saved yet: the user wants the daemon.
    DaemonWake::ForUserAction();
    Configuration* config = Configuration::GetInstance();
    // The IDs are asked for only when something was unignored; otherwise an empty list goes into
    // the plan.
    const QStringList devices = ignoredDevicesController && ignoredDevicesController->ItemsWereUnignored()
                                    ? ignoredDevicesController->GetUnignoredDeviceIDs()
                                    : QStringList();
    const QStringList folders = ignoredFoldersController && ignoredFoldersController->ItemsWereUnignored()
                                    ? ignoredFoldersController->GetUnignoredFolderIDs()
                                    : QStringList();
    // Thrown as Refused, so the caller shows the message and keeps the window open.
    if (!configurationLoaded)
        throw PreferencesCommit::Refused(PreferencesCommit::kSettingsNotReadLS());
    // The plan gets the baselines (*this) as well as the fields, so it can compare what was loaded
    // with what is shown now. Apply runs only if Plan returns without throwing.
    const PreferencesCommit plan = PreferencesCommit::Plan(*config, *this, ReadFields(), changed, devices, folders);
    plan.Apply(*config, mMyID);
}

// Stops at the first panel that fails and brings up its page, so the user sees the field
// concerned. Bandwidth and disk use sit on the General page, which is why three of the four checks
// lead there.
bool PreferencesWindow::RunPanelChecks(const PreferencesFields& fields)
{
    // Only panels the user edited: a value the daemon sent that a check would refuse must not
    // keep the user from saving something else.
    if (PreferencesSettings::GeneralEdited(*this, fields) && !GeneralContainer->RunChecks()) {
        ShowPage(GeneralPage);
        return false;
    }
    if (PreferencesSettings::BandwidthEdited(*this, fields) && !BandwidthContainer->RunChecks()) {
        ShowPage(GeneralPage);
        return false;
    }
    if (PreferencesSettings::DiskEdited(*this, fields) && !DiskUseContainer->RunChecks()) {
        ShowPage(GeneralPage);
        return false;
    }
    if (PreferencesSettings::ListenerEdited(*this, fields) && !AdvancedContainer->RunChecks()) {
        ShowPage(AdvancedPage);
        return false;
    }
    return true;
}

// Checks first, then looks for changes, then commits. Each way out before accept() leaves the
// window open with the edits in it.
void PreferencesWindow::SavePreferencesButton_Action()
{
    // OK is off meanwhile; nothing may close the window as if it had saved.
    if (!configurationLoaded)
        return;
    // An edited field is checked even when its value reads as unchanged ("fast" reads as 0).
    if (!RunPanelChecks(ReadFields()))
        return;
    if (!CheckFieldChanges()) {
        // Nothing to save, and nothing goes to the daemon; but a daemon that does not answer is
        // started now by its keeper rather than at its next try, as for an edit: the user has
        // confirmed the settings it is to run with.
        if (!Status::GetInstance()->IsAnswering())
            DaemonWake::ForUserAction();
        accept();
        return;
    }
    // A refusal is only shown to the user, while any other RuntimeException is also written to the
    // log with its class name. Both return before the accept() below, which is reached only after
    // a commit that did not throw.
    try {
        CommitChanges();
    } catch (const PreferencesCommit::Refused& refused) {
        tavrin::MessageBoxes::ShowWarning(refused.Message());
        return;
    } catch (const RuntimeException& failure) {
        // Nothing was written: the window stays open with the user's edits.
        App::tracelog(QStringLiteral("ERROR: ") + failure.ClassName() + QStringLiteral(" ") + failure.Message()
                      + QStringLiteral(" in PreferencesWindow.SavePreferencesButton_Action"));
        tavrin::MessageBoxes::ShowWarning(failure.Message());
        return;
    }
    accept();
}

void PreferencesWindow::SavePreferencesButton_CancelAction()
{
    // The call must name QDialog: a plain reject() would run the override below, which calls this
    // method again without end.
    QDialog::reject();
}

void PreferencesWindow::reject()
{
    // Escape and the window manager's close go the Cancel way.
    SavePreferencesButton_CancelAction();
}

} // namespace tavrin
