// The application's menu commands and update settings.
#include "app/MenuCommands.h"

#include "app/AboutWindow.h"
#include "base/App.h"
#include "widgetkit/MainMenuBar.h"
#include "update/UpdateSettings.h"
#include "base/WindowHooks.h"
#include "app/DeviceIDWindow.h"
#include "common/ConnectionSettings.h"
#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "platform/RegularFile.h"
#include "platform/ResourceFolder.h"
#include "platform/WholeFile.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/DaemonWake.h"
#include "daemonclient/SystemController.h"
#include "platform/SpecialFolders.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/ExternalOpener.h"
#include "widgetkit/MessageBoxes.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QUrlQuery>

namespace tavrin {

namespace {
// Only a regular file is read: a pipe at the name keeps nobody waiting, and counts as unreadable.
QString readText(const QString& path, bool* ok)
{
    // The read stops at the small cap. The bytes are decoded whether or not the read succeeded, so
    // a caller must look at ok before it uses the text.
    const platform::RegularFile::Content content = platform::RegularFile::Whole(path, platform::RegularFile::kSmallCap);
    *ok = content.Ok();
    return QString::fromUtf8(content.bytes);
}

// The folder list of the configuration client for the folder commands: an absent client or an
// empty entry is a failure of the command.
QList<std::shared_ptr<Folder>> foldersForCommand()
{
    if (!App::config)
        throw NilObjectException(QStringLiteral("The configuration client is not bound"));
    // Handed back by value: a command's loop walks its own list, and the shared pointers keep its
    // folders alive even if the client's list changes meanwhile.
    return App::config->folders;
}

// Checks one entry at the moment the loop reaches it. With an empty third entry of five, the first
// two folders are already handled when this throws, and the last two are left alone.
std::shared_ptr<Folder> checkedFolder(const std::shared_ptr<Folder>& folder)
{
    if (!folder)
        throw NilObjectException(QStringLiteral("An empty entry in the folder list"));
    return folder;
}
} // namespace

// ---- Menu bar and menu commands ----

void MenuCommands::_ApplicationAddMenuHandlers()
{
    // Menu handlers take an int, most commands take nothing: this wraps such a command and drops
    // the number. The inner lambda holds the function pointer by value, so it stays valid after
    // this function returns.
    auto plain = [](bool (*command)()) { return [command](int) { return command(); }; };
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsAddtqignorefiles"), plain(&MenuCommands::_ActionsAddtqignorefiles_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsPause"), plain(&MenuCommands::_ActionsPause_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsRemoveFolderIcons"), plain(&MenuCommands::_ActionsRemoveFolderIcons_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsRestart"), plain(&MenuCommands::_ActionsRestart_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsSetFolderIcon"), plain(&MenuCommands::_ActionsSetFolderIcon_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("ActionsTest"), plain(&MenuCommands::_ActionsTest_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("emailDeviceID"), plain(&MenuCommands::_emailDeviceID_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("HelpAbout"), plain(&MenuCommands::_HelpAbout_Action));
    // Bound without the wrapper because this command takes the number itself.
    MainMenuBar::AddApplicationHandler(QStringLiteral("HelpFAQ"), [](int index) { return _HelpFAQ_Action(index); });
    MainMenuBar::AddApplicationHandler(QStringLiteral("HelpSupport"), plain(&MenuCommands::_HelpSupport_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("openAdminPortal"), plain(&MenuCommands::_openAdminPortal_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("Preferences"), plain(&MenuCommands::_Preferences_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("showDeviceID"), plain(&MenuCommands::_showDeviceID_Action));
    MainMenuBar::AddApplicationHandler(QStringLiteral("viewActivity"), plain(&MenuCommands::_viewActivity_Action));
}

bool MenuCommands::ShiftKeyDown()
{
    // The test probe comes before the application check, so a test can set the key's state without
    // a GUI application.
    if (shiftKeyProbeForTests)
        return shiftKeyProbeForTests();
    // The keyboard can be asked only through a QGuiApplication; with a plain QCoreApplication, or
    // none, the cast gives null and Shift counts as up.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // The key's state now, not the one recorded with the menu event.
    return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier);
}

bool MenuCommands::_Preferences_Action()
{
    // Set before the hook runs, so a window opened by it finds this command's value. It is written
    // each time: opening without Shift turns the flag off again.
    App::advancedPrefsAvailable = ShiftKeyDown();
    if (App::Windows().showPreferencesWindow)
        App::Windows().showPreferencesWindow();
    return true;
}

bool MenuCommands::_showDeviceID_Action()
{
    DeviceIDWindow window;
    ModalSeam::Exec(window);
    return true;
}

bool MenuCommands::_emailDeviceID_Action()
{
    SendDeviceIDByEmail();
    return true;
}

void MenuCommands::SendDeviceIDByEmail()
{
    const QString subject = kEmailDeviceSubject();
    // The ID stands on a line of its own: the localized text, a colon and a blank, two line ends,
    // then the ID.
    const QString body = kEmailDeviceBody() + QStringLiteral(": ") + QStringLiteral("\n\n") + mMyID;
    // No recipient; subject and body percent-encoded so that blanks and line ends survive.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), subject);
    query.addQueryItem(QStringLiteral("body"), body);
    QUrl url(QStringLiteral("mailto:"));
    url.setQuery(query);
    ExternalOpener::OpenLink(url);
}

bool MenuCommands::_ActionsPause_Action()
{
    SystemController* controller = SystemController::GetInstance();
    QMenu* actions = MainMenuBar::ActionsMenu();
    if (!actions)
        throw NilObjectException(QStringLiteral("The menu bar has no ActionsMenu"));
    // The action is found by its object name and must be a direct child of the Actions menu; one
    // that belongs to a submenu is not found and the command throws.
    QAction* item = actions->findChild<QAction*>(QStringLiteral("ActionsPause"), Qt::FindDirectChildrenOnly);
    if (!item)
        throw NilObjectException(QStringLiteral("The Actions menu has no ActionsPause"));
    // Comes after the menu lookups, so a missing menu or item throws before the daemon is woken or
    // a request is made.
    DaemonWake::ForUserAction();
    // The caption decides which request is made: exactly "Pause" pauses and turns it to "Resume",
    // while any other text resumes and turns it to "Pause". Changing the caption's wording
    // elsewhere would therefore change what this command does.
    if (item->text() == QLatin1String("Pause")) {
        controller->RequestPause(mMyID);
        MainMenuBar::SetItemCaption(QStringLiteral("ActionsPause"), QStringLiteral("Resume"));
    } else {
        controller->RequestResume(mMyID);
        MainMenuBar::SetItemCaption(QStringLiteral("ActionsPause"), QStringLiteral("Pause"));
    }
    return true;
}

bool MenuCommands::_ActionsRestart_Action()
{
    DaemonWake::ForUserAction();
    SystemController::GetInstance()->RequestRestart();
    return true;
}

bool MenuCommands::_HelpAbout_Action()
{
    AboutWindow window;
    ModalSeam::Exec(window);
    return true;
}

QString MenuCommands::SupportSiteUrl()
{
    // A variable that is set but empty gives an empty string just as an unset one does, so both
    // lead to the default address.
    const QString configured = qEnvironmentVariable("TAVRIN_SUPPORT_URL");
    return configured.isEmpty() ? QStringLiteral("https://support.tavrin.app/") : configured;
}

QString MenuCommands::SupportEmailAddress()
{
    return QStringLiteral("support@tavrin.app");
}

bool MenuCommands::_HelpFAQ_Action(int index)
{
    Q_UNUSED(index);
    ExternalOpener::OpenLink(QUrl(SupportSiteUrl()));
    return true;
}

bool MenuCommands::_HelpSupport_Action()
{
    ExternalOpener::OpenLink(QUrl(SupportSiteUrl()));
    return true;
}

bool MenuCommands::_openAdminPortal_Action()
{
    ExternalOpener::OpenLink(QUrl(kAdminPortalUrl()));
    return true;
}

bool MenuCommands::_viewActivity_Action()
{
    if (App::Windows().showActivityWindow)
        App::Windows().showActivityWindow();
    return true;
}

bool MenuCommands::_ActionsTest_Action()
{
    // The QPointer turns null by itself when the window is destroyed, so a window that is gone is
    // skipped and the command still returns true.
    if (eventWatcher)
        eventWatcher->show();
    return true;
}

bool MenuCommands::_ActionsAddtqignorefiles_Action()
{
    for (const auto& folder : foldersForCommand())
        checkedFolder(folder)->writeIgnoredFilesList();
    return true;
}

bool MenuCommands::_ActionsSetFolderIcon_Action()
{
    for (const auto& folder : foldersForCommand())
        checkedFolder(folder)->SetIconStandard();
    return true;
}

bool MenuCommands::_ActionsRemoveFolderIcons_Action()
{
    for (const auto& folder : foldersForCommand())
        checkedFolder(folder)->RemoveCustomIcon();
    return true;
}

// ---- Update settings ----

bool MenuCommands::loadUpdateConfig()
{
    // Every return before the user's file is read leaves updateConfig as it was; only a file that
    // cannot be read clears it.
    const QString folder = App::supportFolder();
    if (folder.isEmpty())
        return false;
    const QString fileName = QStringLiteral("updateconfig.txt");
    const QString own = QDir(folder).filePath(fileName);
    const QString bundled = ResourceFolder::FilePath(fileName);
    // The bundled file is copied only when the user has none, so an existing file with changed
    // settings is never overwritten here.
    if (!QFileInfo::exists(own)) {
        if (bundled.isEmpty() || !QFileInfo::exists(bundled))
            return false;
        // Whole or not at all: a cut copy would be read as the settings from then on.
        const platform::RegularFile::Content source = platform::RegularFile::Whole(bundled, platform::RegularFile::kSmallCap);
        // Starts as the problem of the read. When the read failed, the write is not tried and the
        // log names that problem; otherwise the write can put its own error here.
        QString error = source.problem;
        if (!source.Ok() || !tavrin::WholeFile::Write(own, source.bytes, &error)) {
            App::tracelog(QStringLiteral("The update settings could not be placed: ") + error);
            return false;
        }
    }
    if (!QFileInfo::exists(own))
        return false;

    bool ok = false;
    const QString text = readText(own, &ok);
    if (!ok) {
        // Settings from an earlier read are dropped, so the next update check tries the file again
        // instead of going on with old values.
        updateConfig.reset();
        return false;
    }
    QMap<QString, QString> settings = UpdateSettings::Parse(text);
    // The key that verifies the feed comes only from the application's own resources: a copy
    // in the user's folder may change where updates come from, never whom they are trusted from.
    settings.remove(QStringLiteral("pubkey"));
    // The bundled file is read even when the user's file was there already. If the user's file
    // says pubkey A and the bundled one B, the result holds B; if the bundled one is unreadable or
    // has no pubkey, the result has none and CheckForUpdates stops.
    bool bundledOk = false;
    const QString bundledText = bundled.isEmpty() ? QString() : readText(bundled, &bundledOk);
    if (bundledOk) {
        const QMap<QString, QString> shipped = UpdateSettings::Parse(bundledText);
        if (shipped.contains(QStringLiteral("pubkey")))
            settings.insert(QStringLiteral("pubkey"), shipped.value(QStringLiteral("pubkey")));
    }
    updateConfig = settings;
    return true;
}

void MenuCommands::CheckForUpdates()
{
    // Settings once loaded are reused, so a later edit of the file is not seen by this check. A
    // failed load is tried again at the next call.
    if (!updateConfig && !loadUpdateConfig())
        return;
    // A copy, so that the values used below stay the same while the debug box runs its event loop.
    const QMap<QString, QString> settings = *updateConfig;
    const QString publicKey = settings.value(QStringLiteral("pubkey"));
    if (publicKey.isEmpty())
        return;
    const QString protocol = settings.value(QStringLiteral("protocol"));
    // The comparison is exact: a missing protocol, "ftp" or "HTTPS" ends the check before a feed
    // address is built.
    if (protocol != QLatin1String("http") && protocol != QLatin1String("https"))
        return;
    const QString feedUrl = UpdateSettings::FeedUrl(settings);
    if (App::updateDebugBoxes) {
        QMessageBox box(QMessageBox::NoIcon, QString(), UpdateSettings::Displayable(feedUrl), QMessageBox::Ok);
        // Set before the box is shown, as QMessageBox would otherwise guess the format and could
        // render markup in the address.
        box.setTextFormat(Qt::PlainText);
        ModalSeam::Exec(box);
    }
    if (App::Windows().startUpdateCheck)
        App::Windows().startUpdateCheck(App::supportFolder(), publicKey, QUrl(feedUrl));
}

void MenuCommands::ShowUpdateResults()
{
    mPrefFolder = App::supportFolder();
    if (mPrefFolder.isEmpty())
        return;
    const QStringList arguments = QCoreApplication::arguments();
    // The outcome is read from the command line of this start. Success is looked at first and
    // returns, so at most one of the two messages appears.
    if (const auto previous = UpdateSettings::LastUpdateSucceeded(arguments)) {
        MessageBoxes::ShowInfo(QStringLiteral("You have successfully updated from version ") + *previous + QStringLiteral("."));
        return;
    }
    if (UpdateSettings::LastUpdateFailed(arguments))
        MessageBoxes::ShowInfo(QStringLiteral("The last update failed. Please try again."));
}

void MenuCommands::ResetCommandsForTests()
{
    // Clears only the pointer; the window itself is not deleted and stays with whoever made it.
    eventWatcher = nullptr;
    shiftKeyProbeForTests = nullptr;
    updateConfig.reset();
    mPrefFolder.clear();
    MainMenuBar::ResetForTests();
}

} // namespace tavrin
