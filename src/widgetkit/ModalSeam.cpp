#include "widgetkit/ModalSeam.h"

#include "platform/UrlOpeners.h"
#include "widgetkit/ExternalWindow.h"

#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>

namespace tavrin {

namespace {
ModalAnswerer*& answererSlot()
{
    static ModalAnswerer* answerer = nullptr;
    return answerer;
}

// The open box of each kind.
QHash<QString, QPointer<QDialog>>& openKinds()
{
    static QHash<QString, QPointer<QDialog>> kinds;
    return kinds;
}
} // namespace

ModalAnswerer::~ModalAnswerer() = default;

void ModalAnswerer::AnswerWindow(ExternalWindow&) {}

int ModalSeam::Exec(QDialog& dialog)
{
    ModalAnswerer* answerer = answererSlot();
    if (!answerer)
        return dialog.exec();

    dialog.setResult(QDialog::Rejected);
    dialog.show();
    QPointer<QDialog> guard(&dialog);
    answerer->AnswerDialog(dialog);
    if (guard && dialog.isVisible())
        dialog.done(QDialog::Rejected);
    return guard ? dialog.result() : int(QDialog::Rejected);
}

int ModalSeam::ExecOnce(const QString& kind, QDialog& dialog)
{
    if (openKinds().contains(kind))
        return QDialog::Rejected;
    openKinds().insert(kind, &dialog);
    struct Close {
        const QString& kind;
        ~Close() { openKinds().remove(kind); }
    } close{kind};
    return Exec(dialog);
}

bool ModalSeam::IsOpen(const QString& kind)
{
    return openKinds().contains(kind);
}

void ModalSeam::Withdraw(const QString& kind)
{
    const QPointer<QDialog> dialog = openKinds().value(kind);
    // done() ends the box's own loop; its ExecOnce returns once the code that runs now is back.
    if (dialog && dialog->isVisible())
        dialog->done(kWithdrawn);
}

int ModalSeam::Exec(ExternalWindow& window)
{
    QPointer<ExternalWindow> guard(&window);
    if (ModalAnswerer* answerer = answererSlot()) {
        answerer->AnswerWindow(window);
        if (guard && window.isOpen())
            window.done(QDialog::Rejected);
        return guard ? window.result() : int(QDialog::Rejected);
    }
    if (window.isOpen()) {
        // As a modal dialog waits: a nested loop until the window has ended. None of the
        // application's own windows may be showing meanwhile, so closing a message box must not
        // count as closing the application's last window.
        const bool quitOnLastClosed = QGuiApplication::quitOnLastWindowClosed();
        QGuiApplication::setQuitOnLastWindowClosed(false);
        QEventLoop loop;
        QObject::connect(&window, &ExternalWindow::finished, &loop, &QEventLoop::quit);
        QObject::connect(&window, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::DialogExec);
        QGuiApplication::setQuitOnLastWindowClosed(quitOnLastClosed);
    }
    return guard ? window.result() : int(QDialog::Rejected);
}

void ModalSeam::OpenUrl(const QUrl& url, std::function<void(bool opened)> done)
{
    if (ModalAnswerer* answerer = answererSlot()) {
        done(answerer->OpenUrl(url));
        return;
    }
    // Not Qt's desktop services: they count a program as having opened the URL once it started.
    platform::UrlOpeners::Open(url, std::move(done));
}

QString ModalSeam::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder)
{
    if (ModalAnswerer* answerer = answererSlot())
        return answerer->ChooseFolder(caption, startFolder);
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString ModalSeam::ChooseFolder(QWidget* parent, const FolderRequest& request)
{
    if (ModalAnswerer* answerer = answererSlot())
        return answerer->ChooseFolder(request);
    QFileDialog dialog(parent, request.title, request.startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.actionCaption.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.actionCaption);
    // The prompt shows where the dialog has room for it: as the window's title when that is empty.
    if (request.title.isEmpty())
        dialog.setWindowTitle(request.prompt);
    if (!request.suggestedName.isEmpty())
        dialog.selectFile(request.suggestedName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

void ModalSeam::SetAnswererForTests(ModalAnswerer* answerer)
{
    answererSlot() = answerer;
}

ModalAnswerer* ModalSeam::AnswererForTests()
{
    return answererSlot();
}

} // namespace tavrin
