// The application object's state that every room reads: version, folders, hooks, logs.
#include "base/App.h"

#include "base/Logger.h"
#include "base/TraceLog.h"
#include "base/WindowHooks.h"
#include "common/NilObjectException.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QPalette>

using namespace tavrin;

App* App::instance()
{
    return qobject_cast<App*>(QCoreApplication::instance());
}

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

bool App::SystemDarkAppearance()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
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


// ---- Logs ----

void App::initLogging()
{
    logging = Logger::GetInstance();
}

void App::initTraceLog()
{
    TraceLog::Init();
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
