#pragma once

#include "ui/widgets/AlertType.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tavrin {

// The sign-in error box: the alert box plus "Open Web Portal", which opens the service's web
// portal in the browser and closes the box. That button is shown and enabled only when asked for.
class LoginErrorWindow : public QDialog {
    Q_OBJECT
public:
    LoginErrorWindow(AlertType kind, const QString& message, bool showSecondButton, QWidget* parent = nullptr);

    void SetIcon(AlertType kind);
    void SetMessage(const QString& message);

    bool showSecondButton() const { return mShowSecondButton; }
    QString IconName() const { return mIconName; }
    QLabel* MessageLabel() const { return mMessageLabel; }
    QPushButton* OKButton() const { return mOKButton; }
    QPushButton* SecondButton() const { return mSecondButton; }

    // The web portal's address.
    static QString PortalUrl();

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* mStatusCanvas;
    QLabel* mMessageLabel;
    QPushButton* mOKButton;
    QPushButton* mSecondButton;
    QString mIconName;
    bool mShowSecondButton = false;
};

} // namespace tavrin
