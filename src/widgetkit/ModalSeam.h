#pragma once

// ModalSeam: the one place where the program waits for the user.
//
// Every modal interaction of the application goes through this class instead of calling Qt
// directly:
//   - ModalSeam::Exec(dialog)                      instead of dialog.exec()
//   - ModalSeam::Exec(externalWindow)              waits for a window another program shows
//   - ModalSeam::OpenUrl(url, done)                instead of QDesktopServices::openUrl
//                                                  (web pages in the browser, mailto: messages)
//   - ModalSeam::ChooseFolder(parent, caption, start)
//                                                  instead of QFileDialog::getExistingDirectory
//
// In the running program each call does the real thing (exec() runs a nested event loop, as a
// modal window does). Tests install a ModalAnswerer with SetAnswererForTests; from then on no
// call blocks:
//   - Exec shows the fully built dialog (not modal, no nested loop) and hands it to
//     AnswerDialog. The answerer may inspect it and answers it the way a user would: clicking a
//     button, or sending a key with QTest::keyClick (Return, Escape...). Exec then returns the
//     dialog's result(); a dialog the answerer left open is closed as rejected. An external
//     window goes to AnswerWindow the same way.
//   - OpenUrl and ChooseFolder answer what the answerer returns (OpenUrl calls done with it at
//     once), and open or show nothing.
// tests/support/ScriptedAnswerer is a ready answerer with a queue of scripted answers and a
// record of every dialog, URL and folder request it saw.
//
// Always build the dialog on the stack or keep ownership while Exec runs; read its answer
// (UserConfirmed, fields) after Exec returns.

#include <QString>
#include <QUrl>

#include <functional>

class QDialog;
class QWidget;

namespace tavrin {

// A folder choice with everything the platform's dialog may show.
struct FolderRequest {
    QString title;
    QString prompt;
    QString actionCaption;  // the accept button's caption; empty: the platform's own
    QString startFolder;
    QString suggestedName;  // offered as the name of a new folder
};

class ExternalWindow;

class ModalAnswerer {
public:
    virtual ~ModalAnswerer();
    // Answers a dialog that Exec was asked to show. The dialog is visible while this runs.
    virtual void AnswerDialog(QDialog& dialog) = 0;
    // Answers a window that another program shows; by default nobody answers (it is closed).
    virtual void AnswerWindow(ExternalWindow& window);
    // Answers a request to open a URL; the result is what OpenUrl returns.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Answers a folder choice; an empty text means the user cancelled.
    virtual QString ChooseFolder(const QString& caption, const QString& startFolder) = 0;
    // Answers a folder choice made with a full request; by default as the plain choice above.
    virtual QString ChooseFolder(const FolderRequest& request) { return ChooseFolder(request.title, request.startFolder); }
};

class ModalSeam {
public:
    // Shows the dialog modally and returns its result code (QDialog::Accepted / Rejected or the
    // code given to done()).
    static int Exec(QDialog& dialog);
    // At most one box of a kind at a time: while a box of this kind is open (its nested loop
    // runs), another one of the kind is not shown and the call answers QDialog::Rejected at once.
    // A kind is any text the caller picks, such as the message itself.
    static int ExecOnce(const QString& kind, QDialog& dialog);
    // A box of this kind is open now.
    static bool IsOpen(const QString& kind);
    // What ExecOnce answers for a box that Withdraw took away.
    static constexpr int kWithdrawn = 2;
    // Takes the open box of this kind away, as what it says no longer holds: its ExecOnce
    // answers kWithdrawn. Nothing happens when no box of the kind is open.
    static void Withdraw(const QString& kind);
    // Waits until the external window has ended and returns its result.
    static int Exec(ExternalWindow& window);
    // Opens the URL with the desktop's handler (browser, mail program); done hears whether it was
    // opened, later from the event loop (the programs that may open it are tried in turn:
    // UrlOpeners), or at once from a test's answerer. The window never waits for it.
    static void OpenUrl(const QUrl& url, std::function<void(bool opened)> done);
    // Asks the user for a folder; empty when cancelled.
    static QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
    // The same with the action caption, prompt and suggested name, as far as the platform's
    // dialog shows them.
    static QString ChooseFolder(QWidget* parent, const FolderRequest& request);

    // Tests only: answers every later interaction with the given answerer (not owned; pass
    // nullptr to go back to the real behaviour).
    static void SetAnswererForTests(ModalAnswerer* answerer);
    static ModalAnswerer* AnswererForTests();
};

} // namespace tavrin
