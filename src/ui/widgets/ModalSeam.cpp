/*
 * Routes dialogs, URLs and folder choices to Qt, or to the one installed answerer when there is
 * one. The answerer is looked up again at each call, so installing or clearing it takes effect
 * from the next request.
 */
#include "ui/widgets/ModalSeam.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>

namespace tavrin {

namespace {
// Returns a reference to the pointer itself, so that the setter can assign through it.
ModalAnswerer*& answererSlot()
{
    static ModalAnswerer* answerer = nullptr;
    return answerer;
}
} // namespace

ModalAnswerer::~ModalAnswerer() = default;

int ModalSeam::Exec(QDialog& dialog)
{
    ModalAnswerer* answerer = answererSlot();
    if (!answerer)
        return dialog.exec();

    // Clears an answer left from an earlier run of the same dialog object.
    dialog.setResult(QDialog::Rejected);
    dialog.show();
    // The answerer may destroy the dialog; the guard then turns null, the dialog is not touched
    // again and Rejected is returned.
    QPointer<QDialog> guard(&dialog);
    answerer->AnswerDialog(dialog);
    if (guard && dialog.isVisible())
        dialog.done(QDialog::Rejected);
    return guard ? dialog.result() : int(QDialog::Rejected);
}

bool ModalSeam::OpenUrl(const QUrl& url)
{
    if (ModalAnswerer* answerer = answererSlot())
        return answerer->OpenUrl(url);
    return QDesktopServices::openUrl(url);
}

QString ModalSeam::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder)
{
    if (ModalAnswerer* answerer = answererSlot())
        return answerer->ChooseFolder(caption, startFolder);
    return QFileDialog::getExistingDirectory(parent, caption, startFolder);
}

QString ModalSeam::ChooseFolder(QWidget* parent, const QString& caption, const QString& startFolder,
                                const QString& actionCaption, const QString& prompt)
{
    if (ModalAnswerer* answerer = answererSlot())
        return answerer->ChooseFolder(caption, startFolder);
    QFileDialog dialog(parent, caption, startFolder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, actionCaption);
    dialog.setLabelText(QFileDialog::LookIn, prompt);
    // Cancelling gives an empty text, the same answer as from the shorter overload.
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
