#pragma once

#include "widgetkit/AlertWindow.h"

namespace tavrin {

// The sign-in error box: the alert box plus "Open Web Portal", which opens the service's web
// portal in the browser and closes the box. That button is shown and enabled only when asked for.
class LoginErrorWindow : public AlertWindow {
    Q_OBJECT
public:
    LoginErrorWindow(AlertType kind, const QString& message, bool showSecondButton, QWidget* parent = nullptr);

    bool showSecondButton() const { return mShowSecondButton; }
    QPushButton* SecondButton() const { return mSecondButton; }

    // The web portal's address.
    static QString PortalUrl();

protected:
    void showEvent(QShowEvent* event) override;
    // The second button beside OK, wherever OK goes.
    void LayOut() override;

private:
    QPushButton* mSecondButton = nullptr;
    bool mShowSecondButton = false;
};

} // namespace tavrin
