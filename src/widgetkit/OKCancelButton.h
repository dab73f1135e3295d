#pragma once

#include <QString>
#include <QWidget>

class QPushButton;

namespace tavrin {

// The two-button bar in the bottom right corner of a dialog: cancel on the left, the action
// (the dialog's default button) on the right. It never closes or validates anything itself; the
// embedding window handles Action and CancelAction. Return/Enter push the button that has the
// focus (the action button from a field of the window), and Escape the cancel button once the
// embedding dialog routes its reject() to CancelButton().
class OKCancelButton : public QWidget {
    Q_OBJECT
public:
    explicit OKCancelButton(QWidget* parent = nullptr);

    // Stores the caption and puts it on the action button at once.
    void SetActionButtonText(const QString& text);
    void SetCancelButtonText(const QString& text);

    void DisableAction();

    QPushButton* LeftButton() const { return mLeftButton; }
    QPushButton* RightButton() const { return mRightButton; }
    QPushButton* CancelButton() const { return mLeftButton; }
    QPushButton* ActionButton() const { return mRightButton; }

signals:
    void Action();
    void CancelAction();
    // Raised once as the bar opens with its window, before captions and roles are applied, so
    // a handler may still set the captions.
    void Open();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The widget that has the window's focus, else the one its activation will give it to.
    static const QWidget* FirstFocus(const QWidget* window);

    QString mActionButtonText = QStringLiteral("OK");
    QString mCancelButtonText = QStringLiteral("Cancel");
    QPushButton* mLeftButton;
    QPushButton* mRightButton;
    bool mOpened = false;
};

} // namespace tavrin
