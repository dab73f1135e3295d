#pragma once

#include "base/AlertType.h"

#include <QString>

namespace tavrin {

// The application's message boxes and its report of an unhandled failure, all through the modal
// seam. At most one box of a kind is open at a time: a box like one still open is not shown again.
class MessageBoxes {
public:
    MessageBoxes() = delete;

    static void ShowAlert(AlertType type, const QString& message);
    // The same with a kind of the caller's (one box per kind, whatever its text): "tell the user once".
    static void ShowAlertOfKind(const QString& kind, AlertType type, const QString& message);
    static void ShowInfo(const QString& message);
    static void ShowWarning(const QString& message);
    static void ShowStop(const QString& message);
    // Empty captions fall back to the localised OK and Cancel texts. True: the action button.
    static bool ShowQuestion(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                             AlertType type);
    static bool ShowConfirm(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                            AlertType type);
    // A question whose grounds may go while it is open: one box of the kind at a time, which
    // Withdraw takes away. With a box of the kind already open nothing is shown (Withdrawn).
    // Escape and closing the box answer as the cancel button, or, for a box whose matter goes on
    // by itself, only put it away (Dismissed).
    enum class Answer { Action, Cancel, Withdrawn, Dismissed };
    enum class Escape { Cancels, Dismisses };
    static Answer AskOfKind(const QString& kind, const QString& message, const QString& actionCaption,
                            const QString& cancelCaption, AlertType type, Escape escape = Escape::Cancels);
    // Takes the open box of this kind away (an alert or a question), as no longer true.
    static void Withdraw(const QString& kind);
    static void ShowLoginErrorAlert(const QString& message, bool showPortalButton);

    // The report of an unhandled failure: a warning box, then the report window, and a mail to
    // the report's recipients on "Send". The shell installs it as App's exception report.
    static void sendExceptionReport(const QString& crashText, const QString& className);
};

} // namespace tavrin
