#include "widgetkit/AlertWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"

#include <QLabel>
#include <QPushButton>

namespace tavrin {

AlertWindow::AlertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mMessageLabel(new QLabel(this)), mOKButton(new QPushButton(this))
{
    setWindowTitle(QString());
    setFixedSize(426, 146);
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mMessageLabel->setGeometry(96, 20, 310, 74);
    mMessageLabel->setTextFormat(Qt::PlainText);
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mMessageLabel->setText(QStringLiteral("Error Message"));
    mOKButton->setGeometry(326, 106, 80, 20);
    mOKButton->setText(QStringLiteral("OK"));
    // The window's first stop: it opens with the focus on OK, and Return presses it.
    mOKButton->setAutoDefault(true);
    mOKButton->setDefault(true);
    connect(mOKButton, &QPushButton::clicked, this, &QDialog::accept);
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

void AlertWindow::SetMessage(const QString& message)
{
    mMessageLabel->setText(message);
    // A message longer than the box's few lines (one with its cause below) makes the box taller
    // rather than being cut off.
    const QRect label(96, 20, 310, 74);
    const int extra = qMax(0, mMessageLabel->heightForWidth(label.width()) - label.height());
    mMessageLabel->setGeometry(label.adjusted(0, 0, 0, extra));
    mOKButton->move(326, 106 + extra);
    setFixedSize(426, 146 + extra);
}

void AlertWindow::reject()
{
    // Escape pushes OK, the window's cancel button.
    mOKButton->click();
}

void AlertWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    App::BringWindowToFront(this);
}

} // namespace tavrin
