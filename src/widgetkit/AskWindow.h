#pragma once

#include "base/AlertType.h"

#include <QDialog>

class QLabel;

namespace tavrin {

class OKCancelButton;

// Modal question box: picture, message and the OK/Cancel bar. UserConfirmed tells which button
// closed it. A message shorter than 140 characters makes the box 50 points lower (126 high).
class AskWindow : public QDialog {
    Q_OBJECT
public:
    // Empty captions keep the bar's own "OK" and "Cancel".
    AskWindow(const QString& message, const QString& actionCaption, const QString& cancelCaption,
              AlertType kind, QWidget* parent = nullptr);

    void SetIcon(AlertType kind);
    bool UserConfirmed() const { return mUserConfirmed; }

    OKCancelButton* OkCancel() const { return mOkCancel; }
    QString IconName() const { return mIconName; }
    QLabel* StatusCanvas() const { return mStatusCanvas; }
    QLabel* MessageLabel() const { return mMessageLabel; }

public slots:
    // Escape and closing answer as the cancel button.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* mStatusCanvas;
    QLabel* mMessageLabel;
    OKCancelButton* mOkCancel;
    QString mIconName;
    bool mUserConfirmed = false;
};

} // namespace tavrin
