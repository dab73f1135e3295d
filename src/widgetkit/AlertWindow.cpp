#include "widgetkit/AlertWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "widgetkit/ScrollingMessage.h"
#include "widgetkit/WrappingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

namespace tavrin {

AlertWindow::AlertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mMessage(new ScrollingMessage(this)), mOKButton(new QPushButton(this))
{
    setWindowTitle(QString());
    setFixedSize(426, 146);
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mMessage->SetText(QStringLiteral("Error Message"));
    mOKButton->resize(80, 20);
    mOKButton->setText(QStringLiteral("OK"));
    // The window's first stop: it opens with the focus on OK, and Return presses it.
    mOKButton->setAutoDefault(true);
    mOKButton->setDefault(true);
    connect(mOKButton, &QPushButton::clicked, this, &QDialog::accept);
    LayOut();
}

AlertWindow::AlertWindow(AlertType kind, const QString& message, QWidget* parent) : AlertWindow(parent)
{
    SetIcon(kind);
    SetMessage(message);
}

void AlertWindow::SetIcon(AlertType kind)
{
    mIconName = AlertPictureName(kind, App::InDarkMode);
    mStatusCanvas->setPixmap(pictures::ByName(mIconName));
}

QLabel* AlertWindow::MessageLabel() const
{
    return mMessage->Label();
}

void AlertWindow::SetMessage(const QString& message)
{
    mMessage->SetText(message);
    // A message longer than the label's room (a long path broken at its edge) makes the box
    // taller, up to a height a screen shows; beyond that, or on a smaller screen, it scrolls.
    constexpr int kLabelHeight = 74;
    constexpr int kTallestLabel = 560;
    const int labelHeight = qBound(kLabelHeight, mMessage->HeightFor(310), kTallestLabel);
    setFixedSize(426, 146 + labelHeight - kLabelHeight);
    LayOut();
}

void AlertWindow::LayOut()
{
    mMessage->setGeometry(96, 20, qMax(1, width() - 116), qMax(1, height() - 72));
    mOKButton->move(width() - 100, height() - 40);
}

void AlertWindow::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    LayOut();
}

void AlertWindow::reject()
{
    // Escape pushes OK, the window's cancel button.
    mOKButton->click();
}

void AlertWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The box has its size by now, held to the screen where it must be: a message that scrolls
    // has the keys as it opens, its default button still Return's.
    if (!event->spontaneous())
        mMessage->TakeFocusIfItScrolls();
    App::BringWindowToFront(this);
}

} // namespace tavrin
