#include "widgetkit/AskWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "widgetkit/ScrollingMessage.h"
#include "widgetkit/WrappingLabel.h"
#include "widgetkit/OKCancelButton.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace tavrin {

AskWindow::AskWindow(const QString& message, const QString& actionCaption, const QString& cancelCaption,
                     AlertType kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mMessage(new ScrollingMessage(this)), mOkCancel(new OKCancelButton(this))
{
    setWindowTitle(QString());
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mMessage->SetText(QStringLiteral("Question Text"));

    mMessage->SetText(message);
    if (!actionCaption.isEmpty())
        mOkCancel->SetActionButtonText(actionCaption);
    if (!cancelCaption.isEmpty())
        mOkCancel->SetCancelButtonText(cancelCaption);
    SetIcon(kind);

    // Short questions get a lower box; the label and the bar follow the bottom edge. The marks
    // that set outside text apart take no room and are not counted.
    const qsizetype shown = message.toUcs4().size() - message.count(QChar(0x2068)) - message.count(QChar(0x2069));
    int height = shown < 140 ? 126 : 176;
    // A longer text (a failure's cause with a daemon's error lines) gets the room it needs, up
    // to a height a screen shows; beyond that, or on a smaller screen, it scrolls.
    const int textHeight = mMessage->HeightFor(404);
    if (textHeight > height - 82)
        height = qMin(textHeight + 82, 640);
    setFixedSize(520, height);
    LayOut();

    connect(mOkCancel, &OKCancelButton::Action, this, [this] {
        mUserConfirmed = true;
        done(QDialog::Accepted);
    });
    connect(mOkCancel, &OKCancelButton::CancelAction, this, [this] {
        mUserConfirmed = false;
        done(QDialog::Rejected);
    });
}

QLabel* AskWindow::MessageLabel() const
{
    return mMessage->Label();
}

void AskWindow::LayOut()
{
    mMessage->setGeometry(96, 20, qMax(1, width() - 116), qMax(1, height() - 82));
    mOkCancel->move(width() - 213, height() - 53);
}

void AskWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

void AskWindow::SetIcon(AlertType kind)
{
    mIconName = AlertPictureName(kind, App::InDarkMode);
    mStatusCanvas->setPixmap(pictures::ByName(mIconName));
}

void AskWindow::reject()
{
    if (!mEscapeDismisses) {
        mOkCancel->CancelButton()->click();
        return;
    }
    mUserConfirmed = false;
    mDismissed = true;
    QDialog::reject();
}

void AskWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The box has its size by now, held to the screen where it must be: a message that scrolls
    // has the keys as it opens, its default button still Return's.
    if (!event->spontaneous())
        mMessage->TakeFocusIfItScrolls();
    App::BringWindowToFront(this);
}

} // namespace tavrin
