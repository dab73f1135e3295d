#include "widgetkit/AlertWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "widgetkit/WrappingLabel.h"

#include <QLabel>
#include <QPushButton>

namespace tavrin {

AlertWindow::AlertWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mMessageLabel(new WrappingLabel(this)), mOKButton(new QPushButton(this))
{
    setWindowTitle(QString());
    setFixedSize(426, 146);
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mMessageLabel->setGeometry(96, 20, 310, 74);
    mMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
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
    // A message longer than the label's room (a long path broken at its edge) makes the box
    // taller, up to a height any screen shows, rather than lose its end below the edge.
    constexpr int kLabelHeight = 74;
    constexpr int kTallestLabel = 560;
    const int labelHeight = qBound(kLabelHeight, mMessageLabel->heightForWidth(mMessageLabel->width()), kTallestLabel);
    const int grown = labelHeight - kLabelHeight;
    setFixedSize(426, 146 + grown);
    mMessageLabel->setGeometry(96, 20, 310, labelHeight);
    mOKButton->move(326, 106 + grown);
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
