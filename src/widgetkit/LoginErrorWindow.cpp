#include "widgetkit/LoginErrorWindow.h"

#include "common/ConnectionSettings.h"
#include "widgetkit/ExternalOpener.h"

#include <QPushButton>
#include <QUrl>

namespace tavrin {

LoginErrorWindow::LoginErrorWindow(AlertType kind, const QString& message, bool showSecondButton, QWidget* parent)
    : AlertWindow(kind, message, parent), mSecondButton(new QPushButton(this)), mShowSecondButton(showSecondButton)
{
    mSecondButton->resize(140, 20);
    mSecondButton->setText(QStringLiteral("Open Web Portal"));
    // After OK in the tab chain; with the focus, Return presses it, as it does any button.
    mSecondButton->setAutoDefault(true);
    mSecondButton->setVisible(false);
    mSecondButton->setEnabled(false);
    connect(mSecondButton, &QPushButton::clicked, this, [this] {
        ExternalOpener::OpenLink(QUrl(PortalUrl()));
        accept();
    });
    LayOut();
}

QString LoginErrorWindow::PortalUrl()
{
    return kAdminPortalUrl();
}

void LoginErrorWindow::LayOut()
{
    AlertWindow::LayOut();
    // Made after the alert's own parts: not there while the alert lays them out first.
    if (mSecondButton)
        mSecondButton->move(OKButton()->x() - 152, OKButton()->y());
}

void LoginErrorWindow::showEvent(QShowEvent* event)
{
    mSecondButton->setVisible(mShowSecondButton);
    mSecondButton->setEnabled(mShowSecondButton);
    AlertWindow::showEvent(event);
}

} // namespace tavrin
