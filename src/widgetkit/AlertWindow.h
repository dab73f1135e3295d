#pragma once

#include "base/AlertType.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace tavrin {

class ScrollingMessage;

// Modal one-button message box: the kind's picture, the message (plain, selectable text) and
// "OK", which is both the default and the cancel button, so Return and Escape close the box.
// OK keeps to the bottom right corner: a box held to a small screen keeps it in view, and its
// message scrolls.
class AlertWindow : public QDialog {
    Q_OBJECT
public:
    explicit AlertWindow(QWidget* parent = nullptr);
    AlertWindow(AlertType kind, const QString& message, QWidget* parent = nullptr);

    // Puts the kind's picture for the current appearance on the status canvas.
    void SetIcon(AlertType kind);
    void SetMessage(const QString& message);

    QString IconName() const { return mIconName; }
    QLabel* StatusCanvas() const { return mStatusCanvas; }
    QLabel* MessageLabel() const;
    ScrollingMessage* MessageArea() const { return mMessage; }
    QPushButton* OKButton() const { return mOKButton; }

public slots:
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Places the message and the buttons by the box's size.
    virtual void LayOut();

private:
    QLabel* mStatusCanvas;
    ScrollingMessage* mMessage;
    QPushButton* mOKButton;
    QString mIconName;
};

} // namespace tavrin
