// The application's message boxes and its report of an unhandled failure, all through the modal
// seam.
#include "widgetkit/MessageBoxes.h"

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

namespace tavrin {

// ---- Failures ----

void MessageBoxes::sendExceptionReport(const QString& crashText, const QString& className)
{
    // This goes through ShowAlert, so if the same warning is still open it is only traced and the
    // report window follows directly.
    ShowWarning(QStringLiteral("An unexpected error occurred. The application must shut down."));
    // Built once, so the window and the mail get the same text, with the time taken before the
    // report window opens.
    const QString body = ExceptionReport::Header(QDateTime::currentDateTime()) + crashText;
    ExceptionWindow window(body, QStringLiteral("Send"), QStringLiteral("Cancel"));
    ModalSeam::Exec(window);
    if (!window.UserConfirmed())
        return;
    ExternalOpener::OpenLink(ExceptionReport::MailUrl(App::reportAddresses(), className, body, QDate::currentDate()));
}

// ---- Message boxes ----

void MessageBoxes::ShowAlert(AlertType type, const QString& message)
{
    // The same box again while it is still open (a handler that fails on every retry) would pile
    // up nested boxes: the one on the screen says it already.
    ShowAlertOfKind(QString::number(int(type)) + QLatin1Char(':') + message, type, message);
}

// The kind alone decides: a second alert of an open kind is only traced, even if its text differs.
// ShowAlert builds its kind from type and text, so one message shown as a warning and as a stop
// counts as two kinds.
void MessageBoxes::ShowAlertOfKind(const QString& kind, AlertType type, const QString& message)
{
    if (ModalSeam::IsOpen(kind)) {
        App::tracelog(QStringLiteral("Message not shown again while it is open: ") + message);
        return;
    }
    AlertWindow box(type, message);
    ModalSeam::ExecOnce(kind, box);
}

void MessageBoxes::ShowInfo(const QString& message)
{
    ShowAlert(AlertType::Information, message);
}

void MessageBoxes::ShowWarning(const QString& message)
{
    ShowAlert(AlertType::Warning, message);
}

void MessageBoxes::ShowStop(const QString& message)
{
    ShowAlert(AlertType::Stop, message);
}

// Works without a kind: it does not look for a like question already open, and Withdraw has no
// kind by which to name this box.
bool MessageBoxes::ShowQuestion(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                       AlertType type)
{
    AskWindow box(message, QString(), QString(), AlertType::Question);
    box.OkCancel()->SetActionButtonText(actionCaption.isEmpty() ? kOk() : actionCaption);
    box.OkCancel()->SetCancelButtonText(cancelCaption.isEmpty() ? kCancelLS() : cancelCaption);
    // The box is always made as a question; another type changes only its icon.
    if (type != AlertType::Question)
        box.SetIcon(type);
    ModalSeam::Exec(box);
    return box.UserConfirmed();
}

// Withdrawn has two sources: a box of the kind was already open and this question was never shown,
// or it was shown and then taken away. Callers cannot tell these apart, and neither is an answer
// from the user.
MessageBoxes::Answer MessageBoxes::AskOfKind(const QString& kind, const QString& message, const QString& actionCaption,
                                             const QString& cancelCaption, AlertType type, Escape escape)
{
    if (ModalSeam::IsOpen(kind)) {
        App::tracelog(QStringLiteral("Question not shown again while it is open: ") + message);
        return Answer::Withdrawn;
    }
    AskWindow box(message, QString(), QString(), AlertType::Question);
    box.OkCancel()->SetActionButtonText(actionCaption.isEmpty() ? kOk() : actionCaption);
    box.OkCancel()->SetCancelButtonText(cancelCaption.isEmpty() ? kCancelLS() : cancelCaption);
    if (type != AlertType::Question)
        box.SetIcon(type);
    box.SetEscapeDismisses(escape == Escape::Dismisses);
    // Withdrawal is checked before the box's own state, since a box taken away holds no choice of
    // the user's. Dismissed comes next, so that putting the box away is not reported as Cancel.
    if (ModalSeam::ExecOnce(kind, box) == ModalSeam::kWithdrawn)
        return Answer::Withdrawn;
    if (box.Dismissed())
        return Answer::Dismissed;
    return box.UserConfirmed() ? Answer::Action : Answer::Cancel;
}

// A pending AskOfKind of this kind then returns Withdrawn to its caller.
void MessageBoxes::Withdraw(const QString& kind)
{
    ModalSeam::Withdraw(kind);
}

bool MessageBoxes::ShowConfirm(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                      AlertType type)
{
    return ShowQuestion(message, actionCaption, cancelCaption, type);
}

// Shown without a kind, so repeated sign-in errors are not held back. A RuntimeException is traced
// and rethrown unchanged for the caller to handle; other exceptions pass through untraced.
void MessageBoxes::ShowLoginErrorAlert(const QString& message, bool showPortalButton)
{
    try {
        LoginErrorWindow box(AlertType::Stop, message, showPortalButton);
        ModalSeam::Exec(box);
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("Error showing Login Error Alert. ") + e.Message());
        throw;
    }
}

} // namespace tavrin
