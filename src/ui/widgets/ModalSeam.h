#pragma once

// ModalSeam: the one place where the program waits for the user.
//
// Every modal interaction of the application goes through this class instead of calling Qt
// directly:
//   - ModalSeam::Exec(dialog)                      instead of dialog.exec()
//   - ModalSeam::OpenUrl(url)                      instead of QDesktopServices::openUrl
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
//     dialog's result(); a dialog the answerer left open is closed as rejected.
//   - OpenUrl and ChooseFolder return what the answerer returns, and open or show nothing.
// tests/support/ScriptedAnswerer is a ready answerer with a queue of scripted answers and a
// record of every dialog, URL and folder request it saw.
//
// Always build the dialog on the stack or keep ownership while Exec runs; read its answer
// (UserConfirmed, fields) after Exec returns.

#include <QString>
#include <QUrl>

class QDialog;
class QWidget;

namespace tavrin {

class ModalAnswerer {
public:
    virtual ~ModalAnswerer();
    // Answers a dialog that Exec was asked to show. The dialog is visible while this runs.
    virtual void AnswerDialog(QDialog& dialog) = 0;
    // Answers a request to open a URL; the result is what OpenUrl returns.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // Answers a folder choice; an empty text means the user cancelled.
    virtual QString ChooseFolder(const QString& caption, const QString& startFolder) = 0;
};

class ModalSeam {
public:
    // Shows the dialog modally and returns its result code (QDialog::Accepted / Rejected or the
    // code given to done()).
    static int Exec(QDialog& dialog);
    // Opens the URL with the desktop's handler (browser, mail program); true when handed over.
    static bool OpenUrl(const QUrl& url);
    // Asks the user for a folder; empty when cancelled.
    static QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder);
    // The same with the dialog's action button caption and a prompt above its folder view. The
    // answerer sees the caption and the start folder as above.
    static QString ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder,
                                const QString& actionCaption, const QString& prompt);

    // Tests only: answers every later interaction with the given answerer (not owned; pass
    // nullptr to go back to the real behaviour).
    static void SetAnswererForTests(ModalAnswerer* answerer);
    static ModalAnswerer* AnswererForTests();
};

} // namespace tavrin
