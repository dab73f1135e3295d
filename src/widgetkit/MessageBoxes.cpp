// The application object's message boxes, its guard of event handlers and its report of an
// unhandled failure, all through the modal seam.
#include "base/App.h"

#include "base/ExceptionReport.h"
#include "base/TraceLog.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "widgetkit/AlertWindow.h"
#include "widgetkit/AskWindow.h"
#include "widgetkit/ExceptionWindow.h"
#include "widgetkit/ExternalOpener.h"
#include "widgetkit/LoginErrorWindow.h"
#include "widgetkit/ModalSeam.h"
#include "widgetkit/OKCancelButton.h"

#include <QDateTime>

using namespace tavrin;

// ---- Failures ----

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
    sendExceptionReport(crashText, className);
    RequestQuit(0);
    return true;
}

void App::sendExceptionReport(const QString& crashText, const QString& className)
{
    ShowWarning(QStringLiteral("An unexpected error occurred. The application must shut down."));
    const QString body = ExceptionReport::Header(QDateTime::currentDateTime()) + crashText;
    ExceptionWindow window(body, QStringLiteral("Send"), QStringLiteral("Cancel"));
    ModalSeam::Exec(window);
    if (!window.UserConfirmed())
        return;
    ExternalOpener::OpenLink(ExceptionReport::MailUrl(reportAddresses(), className, body, QDate::currentDate()));
}

// ---- Message boxes ----

void App::ShowAlert(AlertType type, const QString& message)
{
    // The same box again while it is still open (a handler that fails on every retry) would pile
    // up nested boxes: the one on the screen says it already.
    ShowAlertOfKind(QString::number(int(type)) + QLatin1Char(':') + message, type, message);
}

void App::ShowAlertOfKind(const QString& kind, AlertType type, const QString& message)
{
    if (ModalSeam::IsOpen(kind)) {
        tracelog(QStringLiteral("Message not shown again while it is open: ") + message);
        return;
    }
    AlertWindow box(type, message);
    ModalSeam::ExecOnce(kind, box);
}

void App::ShowInfo(const QString& message)
{
    ShowAlert(AlertType::Information, message);
}

void App::ShowWarning(const QString& message)
{
    ShowAlert(AlertType::Warning, message);
}

void App::ShowStop(const QString& message)
{
    ShowAlert(AlertType::Stop, message);
}

bool App::ShowQuestion(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                       AlertType type)
{
    AskWindow box(message, QString(), QString(), AlertType::Question);
    box.OkCancel()->SetActionButtonText(actionCaption.isEmpty() ? kOk() : actionCaption);
    box.OkCancel()->SetCancelButtonText(cancelCaption.isEmpty() ? kCancelLS() : cancelCaption);
    if (type != AlertType::Question)
        box.SetIcon(type);
    ModalSeam::Exec(box);
    return box.UserConfirmed();
}

bool App::ShowConfirm(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                      AlertType type)
{
    return ShowQuestion(message, actionCaption, cancelCaption, type);
}

void App::ShowLoginErrorAlert(const QString& message, bool showPortalButton)
{
    try {
        LoginErrorWindow box(AlertType::Stop, message, showPortalButton);
        ModalSeam::Exec(box);
    } catch (const RuntimeException& e) {
        tracelog(QStringLiteral("Error showing Login Error Alert. ") + e.Message());
        throw;
    }
}
