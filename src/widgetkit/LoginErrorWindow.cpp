#include "widgetkit/LoginErrorWindow.h"

#include "common/ConnectionSettings.h"
#include "widgetkit/ExternalOpener.h"

#include <QPushButton>
#include <QUrl>

namespace tavrin {

LoginErrorWindow::LoginErrorWindow(AlertType kind, const QString& message, bool showSecondButton, QWidget* parent)
    : AlertWindow(kind, message, parent), mSecondButton(new QPushButton(this)), mShowSecondButton(showSecondButton)
{
    mSecondButton->setGeometry(174, 106, 140, 20);
    mSecondButton->setText(QStringLiteral("Open Web Portal"));
    // After OK in the tab chain; with the focus, Return presses it, as it does any button.
    mSecondButton->setAutoDefault(true);
    mSecondButton->setVisible(false);
    mSecondButton->setEnabled(false);
    connect(mSecondButton, &QPushButton::clicked, this, [this] {
        ExternalOpener::OpenLink(QUrl(PortalUrl()));
        accept();
    });
}

QString LoginErrorWindow::PortalUrl()
{
    return kAdminPortalUrl();
}

void LoginErrorWindow::showEvent(QShowEvent* event)
{
    // Beside OK, which a long message moves down.
    mSecondButton->move(mSecondButton->x(), OKButton()->y());
    mSecondButton->setVisible(mShowSecondButton);
    mSecondButton->setEnabled(mShowSecondButton);
    AlertWindow::showEvent(event);
}

} // namespace tavrin
