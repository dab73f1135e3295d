/*
 * Shows a report in a fixed-size modal box and records which of the bar's two buttons ended it.
 * The bar's signals are the one route to an answer: each stores the flag, then ends the dialog
 * with the matching result. Escape joins that route by clicking the cancel button. Positions come
 * from the current size, so the same placement code serves construction and every later resize.
 */
#include "widgetkit/ExceptionWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "base/AlertType.h"
#include "widgetkit/OKCancelButton.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

namespace tavrin {

ExceptionWindow::ExceptionWindow(const QString& report, const QString& actionCaption, const QString& cancelCaption,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mReportPrompt(new QLabel(this)), mReportTextArea(new QPlainTextEdit(this)),
      mOkCancel(new OKCancelButton(this))
{
    setWindowTitle(QStringLiteral("Exception Report"));
    setFixedSize(600, 500);
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mReportPrompt->setGeometry(96, 20, 422, 24);
    mReportPrompt->setText(QStringLiteral("Please report this exception via email:"));
    mReportTextArea->setReadOnly(true);
    mReportTextArea->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mReportTextArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mReportTextArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Needs the size set above. A hidden widget gets its resize event only when it is shown, so
    // the first placement is made here.
    LayOut();

    SetIcon();
    mReportTextArea->setPlainText(report);
    if (!actionCaption.isEmpty())
        mOkCancel->SetActionButtonText(actionCaption);
    if (!cancelCaption.isEmpty())
        mOkCancel->SetCancelButtonText(cancelCaption);

    // The flag is stored before done(), because done() emits finished() and a slot on it may
    // already ask UserConfirmed().
    connect(mOkCancel, &OKCancelButton::Action, this, [this] {
        mUserConfirmed = true;
        done(QDialog::Accepted);
    });
    connect(mOkCancel, &OKCancelButton::CancelAction, this, [this] {
        mUserConfirmed = false;
        done(QDialog::Rejected);
    });
}

void ExceptionWindow::LayOut()
{
    mReportPrompt->resize(qMin(422, qMax(1, width() - 116)), 24);
    // At 600 x 500 the report is 484 x 379 and ends at y 435, 12 above the bar's top at 447. The
    // lower limit of 1 keeps the size positive in a very small box.
    mReportTextArea->setGeometry(96, 56, qMax(1, width() - 116), qMax(1, height() - 121));
    mOkCancel->move(width() - 213, height() - 53);
}

void ExceptionWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

void ExceptionWindow::SetIcon()
{
    mIconName = AlertPictureName(AlertType::Warning, App::InDarkMode);
    mStatusCanvas->setPixmap(pictures::ByName(mIconName));
}

void ExceptionWindow::reject()
{
    // done() does not call reject(), so ending the box from the cancel handler cannot lead back
    // here.
    mOkCancel->CancelButton()->click();
}

void ExceptionWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The report comes first in the tab chain, yet the box opens with the focus on its default
    // button: the first Return does what is drawn.
    if (!event->spontaneous())
        mOkCancel->ActionButton()->setFocus(Qt::OtherFocusReason);
    // Runs for spontaneous shows too, such as a restored window; only the focus is then left where
    // the user had it.
    App::BringWindowToFront(this);
}

} // namespace tavrin
