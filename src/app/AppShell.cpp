// The application object's start-up, shut-down, event handling and the windows it opens; the
// state every room reads lives in base/App.cpp.
#include "base/App.h"
#include "app/EventProfile.h"

#include "base/BuildInfo.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "platform/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "update/UpdateInitiater.h"
#include "widgetkit/MainMenuBar.h"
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
} // namespace

App::App(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("tavrin"));
    setApplicationVersion(fullVersionString());
    tavrin::EventProfile::Init();
    connect(this, &QCoreApplication::aboutToQuit, this, [] {
        // However the loop ends, closing follows a confirmed quit.
        if (!IsClosing)
            Event_CancelClose();
        Event_Close();
    });
    // No window opens larger than the screen or off it.
    ScreenFit::Install();
    // The menu bar exists before the open event, with the application's commands bound.
    MainMenuBar::GetInstance();
    _ApplicationAddMenuHandlers();
}

App::~App()
{
    UpdateInitiater.reset();
    delete placeholderWindow().data();
    delete LaunchTavrindTimer;
    LaunchTavrindTimer = nullptr;
}

// ---- Start-up and shut-down ----

void App::ScheduleOpen()
{
    QTimer::singleShot(0, this, [this] { RunGuarded([this] { Event_Open(); }); });
}

void App::Event_Open()
{
    StartupHooks& hooks = Hooks();
    mSystemLoggingEnabled = true;
    // Files left readable by others by an earlier version are closed to them before anything
    // else is written.
    platform::PrivateFiles::TightenAtStart(
        {QDir(platform::SpecialFolders::ApplicationSupport()).filePath(supportFolderName()),
         QFileInfo(TraceLog::FilePath()).path(), platform::LaunchAgentLoader::StateFolder()});
    initLogging();
    initTraceLog();
    tracingOn = true;
    // The trace can be done without; the daemon's home, its agent and its keeper's records
    // cannot. Nothing further is started when the profile cannot take them.
    QStringList needed = {QDir(platform::SpecialFolders::ApplicationSupport()).filePath(supportFolderName()),
                          platform::SpecialFolders::LaunchAgents()};
#ifndef Q_OS_MACOS
    needed << platform::LaunchAgentLoader::StateFolder();
#endif
    for (const QString& folder : needed) {
        QString cause;
        if (platform::PrivateFiles::CheckWritable(folder, &cause))
            continue;
        const QString text = QStringLiteral("tavrin cannot start: it cannot write to its folder \"%1\": %2.")
                                 .arg(QDir::toNativeSeparators(folder), cause);
        tracelog(text);
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        ShowStop(text);
        RequestQuit(1);
        return;
    }
    if (hooks.startDaemon) {
        // The rest follows once the daemon answers; the loop runs meanwhile.
        hooks.startDaemon([] { RunGuarded(&App::Event_OpenDaemonReady); });
        return;
    }
    InstallTavrind();
    LaunchTavrind();
    Event_OpenDaemonReady();
}

void App::Event_OpenDaemonReady()
{
    StartupHooks& hooks = Hooks();
    if (hooks.glintWerkDeviceSetup)
        hooks.glintWerkDeviceSetup();
    if (hooks.setApiPort)
        hooks.setApiPort();
    mHost = QStringLiteral("127.0.0.1");
    mSSL = false;
    mDebuggingEnabled = true;
    if (hooks.bindConfiguration)
        config = hooks.bindConfiguration();
    InDarkMode = SystemDarkAppearance();
    tracelog(QStringLiteral("App.Open -  v") + fullVersionString() + QStringLiteral(" (")
             + BuildDateShortText(BuildInfo::BuildDate()) + QStringLiteral(")"));

    ShowLogin();
    tracelog(QStringLiteral("login window closed"));
    // Ended meanwhile (a signal, the quit command): nothing more is started.
    if (IsClosing)
        return;

    if (hooks.bindActivity)
        hooks.bindActivity();
    tracelog(QStringLiteral("App.Open -- initial tavrin.Status check"));
    if (hooks.initialStatusCheck)
        hooks.initialStatusCheck();
    tracelog(QStringLiteral("App.Open -- calling tavrin.InitTimers\n"));
    if (hooks.initTimers)
        hooks.initTimers();
    ShowMainWindow();
    bool partnerSetUp = true;
    if (hooks.glintWerkSetup) {
        try {
            hooks.glintWerkSetup();
        } catch (const RuntimeException& error) {
            // A damaged config.xml: say which file and why, and leave it as it is.
            tracelog(QStringLiteral("Partner set-up skipped: ") + error.Message());
            if (ShowQuestion(error.Message()
                                 + QStringLiteral("\n\nThe partner set-up is skipped and the file is left as it is."),
                             QStringLiteral("Quit"), QStringLiteral("Continue"), AlertType::Stop)) {
                RequestQuit(1);
                return;
            }
            partnerSetUp = false;
        }
    }
    if (partnerSetUp && !GlintWerkFolderExists) {
        if (hooks.showGlintWerkSetupWindow)
            hooks.showGlintWerkSetupWindow();
        if (IsClosing)
            return;
        tracelog(QStringLiteral("Restarting tavrind to load new config.xml with GlintWerk folder"));
        if (hooks.requestRestart)
            hooks.requestRestart();
    }
    tracelog(QStringLiteral("App.Open complete\n"));
}

void App::Event_Close()
{
    // Releasing a prepared update starts its replacement script, which waits for this process.
    UpdateInitiater.reset();
    TraceLog::Close();
    delete placeholderWindow().data();
}

void App::Event_AppearanceChanged()
{
    InDarkMode = SystemDarkAppearance();
    MainMenuBar::SetIconsForAppearance(InDarkMode);
}

bool App::Event_HandleAppleEvent(const QString& classCode, const QString& directObject)
{
    if (classCode != QStringLiteral("GURL"))
        return false;
    const QString decoded = QUrl::fromPercentEncoding(directObject.toUtf8());
    QMessageBox box(QMessageBox::NoIcon, QString(), decoded, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    ModalSeam::Exec(box);
    return true;
}

bool App::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Quit:
        if (!IsClosing) {
            if (Hooks().confirmQuit && !Hooks().confirmQuit()) {
                // Declined: nothing closes and every poller keeps running.
                event->ignore();
                return true;
            }
            Event_CancelClose();
        }
        break;
    case QEvent::ApplicationPaletteChange:
        Event_AppearanceChanged();
        break;
    case QEvent::FileOpen: {
        const QUrl url = static_cast<QFileOpenEvent*>(event)->url();
        if (url.isValid() && !url.isLocalFile()) {
            RunGuarded([url] { Event_HandleAppleEvent(QStringLiteral("GURL"), url.toString(QUrl::FullyEncoded)); });
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QApplication::event(event);
}

bool App::notify(QObject* receiver, QEvent* event)
{
    try {
        if (tavrin::EventProfile::IsOn()) {
            const tavrin::EventProfile::Scope timing(receiver, event);
            return QApplication::notify(receiver, event);
        }
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        Event_UnhandledException(e);
    } catch (...) {
        Event_UnhandledException(QStringLiteral("unknown exception"), {});
    }
    return true;
}

// ---- Daemon launch ----

void App::InstallTavrind()
{
    if (Hooks().installTavrind)
        Hooks().installTavrind();
}

void App::LaunchTavrind()
{
    try {
        if (Hooks().enableLaunchAgent)
            Hooks().enableLaunchAgent(supportFolderName());
        if (!mDaemonAgentLoaded.isValid())
            mDaemonAgentLoaded.start();
    } catch (...) {
        // A failed load is retried silently at the next tick.
    }
    if (LaunchTavrindTimer)
        return;
    LaunchTavrindTimer = new QTimer(instance());
    LaunchTavrindTimer->setInterval(kLaunchTavrindIntervalMs);
    LaunchTavrindTimer->setSingleShot(false);
    QObject::connect(LaunchTavrindTimer, &QTimer::timeout, [] { RunGuarded(&App::LaunchTavrindFromTimer); });
    LaunchTavrindTimer->start();
}

void App::LaunchTavrindFromTimer()
{
    LaunchTavrind();
}

void App::ShowLogin()
{
    const QString unable = QStringLiteral("Unable to log in to tavrin.");
    try {
        try {
            if (Hooks().showLoginWindow)
                Hooks().showLoginWindow();
        } catch (const NilObjectException&) {
            tracelog(QStringLiteral("NilObjectException when trying to show CognitoLoginWindow"));
            try {
                ShowLoginErrorAlert(unable, true);
            } catch (...) {
            }
            throw;
        }
    } catch (const RuntimeException& e) {
        tracelog(QStringLiteral("Execption when trying to show CognitoLoginWindow: ") + e.Message());
        try {
            ShowLoginErrorAlert(unable, true);
        } catch (...) {
        }
        throw;
    }
}

void App::SetUpGlintWerkFolder()
{
    // The partner set-up window on its own, without the restart that start-up asks for after it.
    if (Hooks().showGlintWerkSetupWindow)
        Hooks().showGlintWerkSetupWindow();
}

void App::ShowMainWindow()
{
    if (Hooks().showMainWindow) {
        Hooks().showMainWindow();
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
    BringWindowToFront(placeholderWindow());
}

void App::ResetForTests()
{
    if (UpdateInitiater)
        UpdateInitiater->Cancel();
    UpdateInitiater.reset();
    mDaemonAgentLoaded.invalidate();
    IsClosing = false;
    InDarkMode = false;
    config = nullptr;
    logging = nullptr;
    tracingOn = false;
    delete LaunchTavrindTimer;
    LaunchTavrindTimer = nullptr;
    FolderStatusWindows.clear();
    emailAddress.clear();
    GlintWerkDeviceID.clear();
    GlintWerkFolderExists = false;
    initialDevice.reset();
    advancedPrefsAvailable = false;
    vanuDebug = false;
    mReporting = false;
    Hooks() = StartupHooks();
    delete placeholderWindow().data();
    TraceLog::ResetForTests();
    Logger::ResetForTests();
    ResetCommandsForTests();
}
