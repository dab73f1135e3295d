// The application object's start-up, shut-down, event handling and the windows it opens; the
// state every room reads lives in base/App.cpp.
#include "app/AppShell.h"

#include "app/DaemonPortWatch.h"
#include "app/EventProfile.h"
#include "app/MenuCommands.h"
#include "base/App.h"

#include "base/BuildInfo.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "platform/GuiStartRuntime.h"
#include "platform/OutsideText.h"
#include "common/RuntimeException.h"
#include "single/LaunchAgentLoader.h"
#include "single/SingleInstance.h"
#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonStartWait.h"
#include "update/UpdateInstaller.h"
#include "ui/folderstatus/FolderCalls.h"
#include "ui/main/MainWindow.h"
#include "widgetkit/Appearance.h"
#include "widgetkit/DefaultButtonKeys.h"
#include "widgetkit/MainMenuBar.h"
#include "widgetkit/MessageBoxes.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/ScreenFit.h"

#include <QDir>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cstdio>

using namespace tavrin;

namespace {
QPointer<QMainWindow>& placeholderWindow()
{
    static QPointer<QMainWindow> window;
    return window;
}

QPointer<platform::SingleInstance>& claimedInstance()
{
    static QPointer<platform::SingleInstance> instance;
    return instance;
}

// The folders of ours tightened at start, each with the names of the files this program writes
// whole there: what its writes killed midway left beside those goes, nothing else. The keepers'
// records are in the runtime folder, private from the start; what a keeper killed midway left
// there goes all the same.
QList<platform::PrivateFiles::OwnFolder> ownFolders()
{
    const QString support = QDir(platform::SpecialFolders::ApplicationSupport()).filePath(App::supportFolderName());
    QList<platform::PrivateFiles::OwnFolder> folders{
        {support,
         {QStringLiteral("config.xml"), QStringLiteral("api.json"), QStringLiteral("regfolderid"),
          QStringLiteral("appdata.json"), QStringLiteral("updateconfig.txt")}},
        {QFileInfo(TraceLog::FilePath()).path(),
         {QFileInfo(TraceLog::FilePath()).fileName(), QStringLiteral("tavrind.log"), QStringLiteral("tavrind-error.log")}},
    };
#ifndef Q_OS_MACOS
    QStringList records;
    for (const QString& label : {App::supportFolderName(), QStringLiteral("com.tavrin.log-rotate")})
        records << label + QStringLiteral(".pid") << label + QStringLiteral(".pid.lock");
    if (const QString state = platform::LaunchAgentLoader::StateFolder(); !state.isEmpty())
        folders.append({state, records});
#endif
    return folders;
}
} // namespace

AppShell::AppShell(int& argc, char** argv) : QApplication(tavrin::platform::GuiStartRuntime::Before(argc), argv)
{
    tavrin::platform::GuiStartRuntime::After();
    setApplicationName(QStringLiteral("tavrin"));
    setApplicationVersion(App::fullVersionString());
    tavrin::EventProfile::Init();
    // An unhandled failure is reported in the application's boxes.
    App::SetExceptionReport(&MessageBoxes::sendExceptionReport);
    connect(this, &QCoreApplication::aboutToQuit, this, [] {
        // However the loop ends, closing follows a confirmed quit.
        if (!App::IsClosing)
            App::Event_CancelClose();
        Event_Close();
    });
    // No window opens larger than the screen or off it.
    ScreenFit::Install();
    // Return presses the focused button, and a dialog's default follows the focus, in every window.
    DefaultButtonKeys::Install();
    // An edit given up on a daemon that was being started names what the keeper said of it.
    DaemonStartWait::TellDaemonWake();
    // The menu bar exists before the open event, with the application's commands bound.
    MainMenuBar::GetInstance();
    MenuCommands::_ApplicationAddMenuHandlers();
}

AppShell* AppShell::instance()
{
    return qobject_cast<AppShell*>(QCoreApplication::instance());
}

AppShell::~AppShell()
{
    App::UpdateInstaller.reset();
    delete placeholderWindow().data();
    delete App::LaunchTavrindTimer;
    App::LaunchTavrindTimer = nullptr;
}

// ---- Start-up and shut-down ----

void AppShell::ScheduleOpen()
{
    QTimer::singleShot(0, this, [this] { App::RunGuarded([this] { Event_Open(); }); });
}

void AppShell::Event_Open()
{
    StartupHooks& hooks = App::Hooks();
    mSystemLoggingEnabled = true;
    // Files left readable by others by an earlier version are closed to them before anything
    // else is written.
    platform::PrivateFiles::TightenAtStart(
        ownFolders(),
        {App::supportFolderName() + QStringLiteral(".plist"), QStringLiteral("com.tavrin.log-rotate.plist")});
    App::initLogging();
    App::initTraceLog();
    App::tracingOn = true;
    // The trace can be done without; the daemon's home and its agent cannot. Nothing further is
    // started when the profile cannot take them. (The keepers' folder, outside the profile, was
    // taken private before.)
    const QStringList needed = {QDir(platform::SpecialFolders::ApplicationSupport()).filePath(App::supportFolderName()),
                                platform::SpecialFolders::LaunchAgents()};
    for (const QString& folder : needed) {
        QString cause;
        if (platform::PrivateFiles::CheckWritable(folder, &cause))
            continue;
        const QString text = QStringLiteral("tavrin cannot start: it cannot write to its folder \"%1\": %2.")
                                 .arg(OutsideText::Visible(QDir::toNativeSeparators(folder)), cause);
        App::tracelog(text);
        SayCannotStart(text);
        App::RequestQuit(1);
        return;
    }
    if (hooks.startDaemon) {
        // The rest follows once the daemon answers; the loop runs meanwhile.
        hooks.startDaemon([] { App::RunGuarded(&AppShell::Event_OpenDaemonReady); });
        return;
    }
    InstallTavrind();
    LaunchTavrind();
    Event_OpenDaemonReady();
}

QString AppShell::ProfileRefusal(ProfileUse use)
{
    const auto shown = [](const QString& variable) {
        return OutsideText::Visible(QDir::toNativeSeparators(platform::SpecialFolders::FromEnvironment(variable.toLatin1().constData())));
    };
    // An unload is no start: it says that nothing was stopped, and to unload again.
    const bool start = use == ProfileUse::Start;
    const QString cannot = start ? QStringLiteral("tavrin cannot start") : QStringLiteral("tavrin cannot unload the launch agent");
    const QString stopped = start ? QString() : QStringLiteral(": nothing was stopped");
    if (const QStringList unusable = platform::SpecialFolders::UnusableEnvironmentPaths(); !unusable.isEmpty())
        return QStringLiteral("%3: the path \"%1\" in %2 is not valid UTF-8, so its folder cannot be found%4.")
            .arg(shown(unusable.first()), unusable.first(), cannot, stopped);
    if (const QStringList dotted = platform::SpecialFolders::DottedEnvironmentPaths(); !dotted.isEmpty())
        return QStringLiteral("%3: the path \"%1\" in %2 holds \".\" or \"..\", and after a link \"..\" leads elsewhere than "
                              "the path without them says%4. Set %2 to the folder's path without them, then %5 again.")
            .arg(shown(dotted.first()), dotted.first(), cannot, stopped,
                 start ? QStringLiteral("start tavrin") : QStringLiteral("unload it"));
    if (const QStringList controlled = platform::SpecialFolders::ControlEnvironmentPaths(); !controlled.isEmpty())
        return QStringLiteral("%2: the path \"%1\" in %3 holds a control character, which the launch agent's list that "
                              "starts tavrind cannot hold%4. Set %3 to a path without it, then %5 again.")
            .arg(shown(controlled.first()), cannot, controlled.first(), stopped,
                 start ? QStringLiteral("start tavrin") : QStringLiteral("unload it"));
    return {};
}

bool AppShell::ProfileCanBeReached()
{
    const QString refusal = ProfileRefusal();
    if (!refusal.isEmpty())
        SayCannotStart(refusal);
    return refusal.isEmpty();
}

bool AppShell::ProfileIsOurs()
{
    QString refusal = platform::OwnFolders::TakeProfile();
    // The keepers' records and locks, in a private folder of ours outside the profile.
    if (refusal.isEmpty())
        refusal = platform::LaunchAgentLoader::TakeStateFolder();
    if (refusal.isEmpty())
        return true;
    SayCannotStart(refusal);
    return false;
}

void AppShell::Claimed(platform::SingleInstance& instance)
{
    claimedInstance() = &instance;
}

void AppShell::SayCannotStart(const QString& text)
{
    // A start that will not run keeps nothing while its box is open: a later start runs in its
    // place, rather than hand over to this box.
    if (claimedInstance())
        claimedInstance()->LetGo();
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    MessageBoxes::ShowStop(text);
}

void AppShell::Event_OpenDaemonReady()
{
    StartupHooks& hooks = App::Hooks();
    if (hooks.addPartnerDevice)
        hooks.addPartnerDevice();
    if (hooks.setApiPort)
        hooks.setApiPort();
    mHost = QStringLiteral("127.0.0.1");
    mSSL = false;
    mDebuggingEnabled = true;
    if (hooks.bindConfiguration)
        App::config = hooks.bindConfiguration();
    App::InDarkMode = Appearance::SystemDarkAppearance();
    App::tracelog(QStringLiteral("App.Open -  v") + App::fullVersionString() + QStringLiteral(" (")
                  + App::BuildDateShortText(BuildInfo::BuildDate()) + QStringLiteral(")"));

    ShowLogin();
    App::tracelog(QStringLiteral("login window closed"));
    // Ended meanwhile (a signal, the quit command): nothing more is started.
    if (App::IsClosing)
        return;

    if (hooks.bindActivity)
        hooks.bindActivity();
    App::tracelog(QStringLiteral("App.Open -- initial tavrin.Status check"));
    if (hooks.initialStatusCheck)
        hooks.initialStatusCheck();
    App::tracelog(QStringLiteral("App.Open -- calling tavrin.InitTimers\n"));
    if (hooks.initTimers)
        hooks.initTimers();
    ShowMainWindow();
    bool partnerSetUp = true;
    if (hooks.finishPartnerSetup) {
        try {
            hooks.finishPartnerSetup();
        } catch (const RuntimeException& error) {
            // A damaged config.xml: say which file and why, and leave it as it is.
            App::tracelog(QStringLiteral("Partner set-up skipped: ") + error.Message());
            if (MessageBoxes::ShowQuestion(error.Message()
                                               + QStringLiteral("\n\nThe partner set-up is skipped and the file is left as it is."),
                                           QStringLiteral("Quit"), QStringLiteral("Continue"), AlertType::Stop)) {
                App::RequestQuit(1);
                return;
            }
            partnerSetUp = false;
        }
    }
    if (partnerSetUp && !App::PartnerFolderExists) {
        if (hooks.showPartnerSetupWindow)
            hooks.showPartnerSetupWindow();
        if (App::IsClosing)
            return;
        App::tracelog(QStringLiteral("Restarting tavrind to load new config.xml with GlintWerk folder"));
        if (hooks.requestRestart)
            hooks.requestRestart();
    }
    App::tracelog(QStringLiteral("App.Open complete\n"));
}

void AppShell::Event_Close()
{
    // Releasing a prepared update starts its replacement script, which waits for this process.
    App::UpdateInstaller.reset();
    TraceLog::Close();
    delete placeholderWindow().data();
}

void AppShell::Event_AppearanceChanged()
{
    App::InDarkMode = Appearance::SystemDarkAppearance();
    MainMenuBar::SetIconsForAppearance(App::InDarkMode);
}

bool AppShell::Event_HandleAppleEvent(const QString& classCode, const QString& directObject)
{
    if (classCode != QStringLiteral("GURL"))
        return false;
    const QString decoded = QUrl::fromPercentEncoding(directObject.toUtf8());
    QMessageBox box(QMessageBox::NoIcon, QString(), OutsideText::Line(decoded), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    ModalSeam::Exec(box);
    return true;
}

bool AppShell::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Quit:
        if (!App::IsClosing) {
            if (App::Hooks().confirmQuit && !App::Hooks().confirmQuit()) {
                // Declined: nothing closes and every poller keeps running.
                event->ignore();
                return true;
            }
            App::Event_CancelClose();
        }
        break;
    case QEvent::ApplicationPaletteChange:
        Event_AppearanceChanged();
        break;
    case QEvent::FileOpen: {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.isValid() && !url.isLocalFile()) {
            App::RunGuarded([url] { Event_HandleAppleEvent(QStringLiteral("GURL"), url.toString(QUrl::FullyEncoded)); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QApplication::event(event);
}

bool AppShell::notify(QObject* receiver, QEvent* event)
{
    try {
        if (tavrin::EventProfile::IsOn()) {
            const tavrin::EventProfile::Scope timing(receiver, event);
            return QApplication::notify(receiver, event);
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        App::Event_UnhandledException(e);
    } catch (...) {
        App::Event_UnhandledException(QStringLiteral("unknown exception"), {});
    }
    return true;
}

// ---- Daemon launch ----

void AppShell::InstallTavrind()
{
    if (App::Hooks().installTavrind)
        App::Hooks().installTavrind();
}

void AppShell::LaunchTavrind()
{
    try {
        if (App::Hooks().enableLaunchAgent)
            App::Hooks().enableLaunchAgent(App::supportFolderName());
        if (!mDaemonAgentLoaded.isValid())
            mDaemonAgentLoaded.start();
    } catch (...) {
        // A failed load is retried silently at the next tick.
    }
    if (App::LaunchTavrindTimer)
        return;
    App::LaunchTavrindTimer = new QTimer(instance());
    App::LaunchTavrindTimer->setInterval(kLaunchTavrindIntervalMs);
    App::LaunchTavrindTimer->setSingleShot(false);
    QObject::connect(App::LaunchTavrindTimer, &QTimer::timeout, [] { App::RunGuarded(&AppShell::LaunchTavrindFromTimer); });
    App::LaunchTavrindTimer->start();
}

void AppShell::LaunchTavrindFromTimer()
{
    LaunchTavrind();
}

void AppShell::ShowLogin()
{
    const QString unable = QStringLiteral("Unable to log in to tavrin.");
    try {
        try {
            if (App::Hooks().showLoginWindow)
                App::Hooks().showLoginWindow();
        } catch (const NilObjectException&) {
            App::tracelog(QStringLiteral("NilObjectException when trying to show CognitoLoginWindow"));
            try {
                MessageBoxes::ShowLoginErrorAlert(unable, true);
            } catch (...) {
            }
            throw;
        }
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("Execption when trying to show CognitoLoginWindow: ") + e.Message());
        try {
            MessageBoxes::ShowLoginErrorAlert(unable, true);
        } catch (...) {
        }
        throw;
    }
}

void AppShell::SetUpPartnerFolder()
{
    // The partner set-up window on its own, without the restart that start-up asks for after it.
    if (App::Hooks().showPartnerSetupWindow)
        App::Hooks().showPartnerSetupWindow();
}

void AppShell::ShowMainWindow()
{
    if (App::Hooks().showMainWindow) {
        App::Hooks().showMainWindow();
        return;
    }
    // Until the main window exists: an empty window, so the application has something to close.
    if (!placeholderWindow()) {
        auto* window = new QMainWindow();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("tavrin"));
        window->resize(800, 500);
        placeholderWindow() = window;
        MainMenuBar::InstallOn(window);
        MainMenuBar::AddWindowHandler(window, QStringLiteral("FileClose"), [window](int) { return window->close(); });
    }
    placeholderWindow()->show();
    App::BringWindowToFront(placeholderWindow());
}

QWidget* AppShell::MainWindowShown()
{
    if (MainWindow::HasInstance())
        return MainWindow::GetInstance();
    return placeholderWindow();
}

void AppShell::ResetForTests()
{
    if (App::UpdateInstaller)
        App::UpdateInstaller->Cancel();
    App::ResetForTests();
    DaemonPortWatch::RemoveForTests();
    FolderCalls::FolderStatusWindows.clear();
    delete placeholderWindow().data();
    MenuCommands::ResetCommandsForTests();
}
