// The application's state that every room reads: version, folders, hooks, logs.
#include "base/App.h"

#include "base/AppData.h"
#include "base/ExceptionReport.h"
#include "base/Logger.h"
#include "base/TraceLog.h"
#include "base/WindowHooks.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"
#include "platform/SpecialFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

#include <utility>

using namespace tavrin;

namespace {
std::unique_ptr<AppData>& dataSlot()
{
    static std::unique_ptr<AppData> data;
    return data;
}

// The last file problem the trace was told of.
QString& lastTooLarge()
{
    static QString problem;
    return problem;
}
} // namespace

// ---- Version ----

QString App::fullVersionString()
{
    return fullVersionString(StageCode, NonReleaseVersion);
}

QString App::fullVersionString(int stageCode, int nonReleaseVersion)
{
    QString text = QStringLiteral("%1.%2.%3").arg(MajorVersion).arg(MinorVersion).arg(BugVersion);
    if (stageCode == 0)
        text += QLatin1Char('.') + QString::number(nonReleaseVersion);
    return text;
}

QString App::BuildDateShortText(const QDateTime& buildDate)
{
    // The last eight characters of yyyy-MM-dd without hyphens: yyMMdd.
    return buildDate.date().toString(QStringLiteral("yyyy-MM-dd")).right(8).remove(QLatin1Char('-'));
}

QString App::reportAddresses()
{
    const QString configured = qEnvironmentVariable("TAVRIN_REPORT_ADDRESSES");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("support@tavrin.app; bugs@tavrin.app; crash@tavrin.app");
}

QString App::supportFolder()
{
    const QString path =
        QDir(platform::SpecialFolders::ApplicationSupport()).filePath(supportFolderName());
    if (!QDir(path).exists())
        platform::PrivateFiles::MakeFolder(path);
    return QDir(path).exists() ? path : QString();
}

StartupHooks& App::Hooks()
{
    static StartupHooks hooks;
    return hooks;
}

WindowHooks& App::Windows()
{
    static WindowHooks hooks;
    return hooks;
}

bool App::Event_CancelClose()
{
    IsClosing = true;
    return false;
}

void App::RequestQuit(int exitCode)
{
    Event_CancelClose();
    QCoreApplication::exit(exitCode);
}

void App::BringWindowToFront(QWidget* window)
{
    Q_UNUSED(window);
}

// ---- Failures ----

App::ExceptionReportHook& App::exceptionReport()
{
    static ExceptionReportHook report;
    return report;
}

void App::SetExceptionReport(ExceptionReportHook report)
{
    exceptionReport() = std::move(report);
}

void App::RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        Event_UnhandledException(e);
    } catch (...) {
        Event_UnhandledException(QStringLiteral("unknown exception"), {});
    }
}

bool App::Event_UnhandledException(const std::exception& e)
{
    // Our exceptions carry no call stack.
    return Event_UnhandledException(ExceptionReport::ClassName(e), {}, ExceptionReport::Message(e));
}

bool App::Event_UnhandledException(const QString& className, const QStringList& frames, const QString& message)
{
    // A failure while the report is already on screen (its boxes run a nested loop) would stack
    // a second report on the first; the first one ends the application anyway.
    if (mReporting) {
        tracelog(QStringLiteral("ERROR: ") + className + QStringLiteral(" while reporting an exception"));
        return true;
    }
    mReporting = true;
    struct Done {
        ~Done() { mReporting = false; }
    } done;

    // The trace up to the failure is on disk before anything else can go wrong.
    TraceLog::Flush();
    const QString crashText = ExceptionReport::CrashText(className, frames, message);
    // Without a bound log (a failure before start-up bound it) the report still goes on.
    if (logging)
        Log(crashText, LogLevels::CRITICAL);
    if (const ExceptionReportHook& report = exceptionReport())
        report(crashText, className);
    RequestQuit(0);
    return true;
}


// ---- Logs ----

void App::initLogging()
{
    logging = Logger::GetInstance();
}

void App::initTraceLog()
{
    TraceLog::Init();
    // A file of the profile refused as too large is named in the trace, once while it stays so
    // (the start-up's wait reads config.xml at every look).
    platform::RegularFile::SetTooLargeNote([](const QString& problem) {
        if (std::exchange(lastTooLarge(), problem) != problem)
            tracelog(QStringLiteral("Not read: ") + problem);
    });
}

void App::tracelog(const QString& text)
{
    TraceLog::Write(text);
}

void App::Log(const QString& message, LogLevels severity)
{
    if (!logging)
        throw NilObjectException(QStringLiteral("The application log is not bound"));
    logging->Log(QDateTime::currentDateTime(), severity, message);
}

void App::Log(const QByteArray& message, LogLevels severity)
{
    Log(QString::fromUtf8(message), severity);
}

// ---- Application data ----

AppData& App::Data()
{
    if (!dataSlot())
        dataSlot() = std::make_unique<AppData>();
    return *dataSlot();
}

void App::ResetForTests()
{
    UpdateInstaller.reset();
    mDaemonAgentLoaded.invalidate();
    IsClosing = false;
    InDarkMode = false;
    config = nullptr;
    logging = nullptr;
    tracingOn = false;
    delete LaunchTavrindTimer;
    LaunchTavrindTimer = nullptr;
    emailAddress.clear();
    PartnerDeviceID.clear();
    PartnerFolderExists = false;
    initialDevice.reset();
    advancedPrefsAvailable = false;
    updateDebugBoxes = false;
    mReporting = false;
    Hooks() = StartupHooks();
    Windows() = WindowHooks();
    dataSlot().reset();
    TraceLog::ResetForTests();
    Logger::ResetForTests();
    platform::RegularFile::SetTooLargeNote(nullptr);
    lastTooLarge().clear();
}
