/*
 * Builds a fixed-size modal box from a picture, a message and two buttons, and turns Escape or
 * closing the window into a click on OK. The constructor sets placeholder content, then fills in
 * the real picture and text through SetIcon and SetMessage. It only stores whether the second
 * button is wanted; showEvent applies that choice at each show.
 */
#include "ui/widgets/LoginErrorWindow.h"

#include "app/App.h"
#include "app/Pictures.h"
#include "common/ConnectionSettings.h"
#include "ui/widgets/ModalSeam.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace tavrin {

LoginErrorWindow::LoginErrorWindow(AlertType kind, const QString& message, bool showSecondButton, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mStatusCanvas(new QLabel(this)), mMessageLabel(new QLabel(this)), mOKButton(new QPushButton(this)),
      mSecondButton(new QPushButton(this))
{
    setWindowTitle(QString());
    setFixedSize(426, 146);
    setModal(true);
    mStatusCanvas->setGeometry(20, 20, 64, 64);
    mStatusCanvas->setFocusPolicy(Qt::NoFocus);
    mStatusCanvas->setAttribute(Qt::WA_TranslucentBackground);
    mStatusCanvas->setScaledContents(true);
    mMessageLabel->setGeometry(96, 20, 310, 74);
    // Plain text keeps markup in a message from being interpreted; it is shown as written.
    mMessageLabel->setTextFormat(Qt::PlainText);
    mMessageLabel->setWordWrap(true);
    mMessageLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    mMessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    mMessageLabel->setText(QStringLiteral("Error Message"));
    mOKButton->setGeometry(326, 106, 80, 20);
    mOKButton->setText(QStringLiteral("OK"));
    // With autoDefault off on both buttons, keyboard focus cannot move the default role away from
    // OK.
    mOKButton->setAutoDefault(false);
    mOKButton->setDefault(true);
    mSecondButton->setGeometry(174, 106, 140, 20);
    mSecondButton->setText(QStringLiteral("Open Web Portal"));
    mSecondButton->setAutoDefault(false);
    mSecondButton->setVisible(false);
    mSecondButton->setEnabled(false);
    connect(mOKButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(mSecondButton, &QPushButton::clicked, this, [this] {
        // The box closes whatever OpenUrl returns, and its result is then Accepted, as with OK.
        ModalSeam::OpenUrl(QUrl(PortalUrl()));
        accept();
    });

    SetIcon(kind);
    SetMessage(message);
    mShowSecondButton = showSecondButton;
}

void LoginErrorWindow::SetIcon(AlertType kind)
{
    // The appearance is read at this moment; a later switch needs another SetIcon call to change
    // the picture.
    mIconName = AlertPictureName(kind, App::InDarkMode);
    mStatusCanvas->setPixmap(pictures::ByName(mIconName));
}

void LoginErrorWindow::SetMessage(const QString& message)
{
    mMessageLabel->setText(message);
}

QString LoginErrorWindow::PortalUrl()
{
    return kAdminPortalUrl();
}

void LoginErrorWindow::reject()
{
    // Going through the button makes the result Accepted; the base reject() would give Rejected.
    mOKButton->click();
}

void LoginErrorWindow::showEvent(QShowEvent* event)
{
    mSecondButton->setVisible(mShowSecondButton);
    mSecondButton->setEnabled(mShowSecondButton);
    QDialog::showEvent(event);
    App::BringWindowToFront(this);
}

} // namespace tavrin
