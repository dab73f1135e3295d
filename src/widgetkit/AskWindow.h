#pragma once

#include "base/AlertType.h"

#include <QDialog>

class QLabel;

namespace tavrin {

class OKCancelButton;
class ScrollingMessage;

// Modal question box: picture, message and the OK/Cancel bar. UserConfirmed tells which button
// closed it. A message shorter than 140 characters makes the box 50 points lower (126 high).
// The bar keeps to the bottom right corner: a box held to a small screen keeps it in view, and
// its message scrolls.
class AskWindow : public QDialog {
    Q_OBJECT
public:
    // Empty captions keep the bar's own "OK" and "Cancel".
    AskWindow(const QString& message, const QString& actionCaption, const QString& cancelCaption,
              AlertType kind, QWidget* parent = nullptr);

    void SetIcon(AlertType kind);
    bool UserConfirmed() const { return mUserConfirmed; }
    // For a box whose matter goes on by itself: Escape and closing put it away with neither
    // button's answer, which Dismissed() then tells.
    void SetEscapeDismisses(bool dismisses) { mEscapeDismisses = dismisses; }
    bool Dismissed() const { return mDismissed; }

    OKCancelButton* OkCancel() const { return mOkCancel; }
    QString IconName() const { return mIconName; }
    QLabel* StatusCanvas() const { return mStatusCanvas; }
    QLabel* MessageLabel() const;
    ScrollingMessage* MessageArea() const { return mMessage; }

public slots:
    // Escape and closing answer as the cancel button, unless they only put the box away.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayOut();

    QLabel* mStatusCanvas;
    ScrollingMessage* mMessage;
    OKCancelButton* mOkCancel;
    QString mIconName;
    bool mUserConfirmed = false;
    bool mEscapeDismisses = false;
    bool mDismissed = false;
};

} // namespace tavrin
