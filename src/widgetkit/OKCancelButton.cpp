#include "widgetkit/OKCancelButton.h"

#include <QPushButton>

namespace tavrin {

OKCancelButton::OKCancelButton(QWidget* parent)
    : QWidget(parent), mLeftButton(new QPushButton(this)), mRightButton(new QPushButton(this))
{
    setFixedSize(212, 52);
    setFocusPolicy(Qt::NoFocus);
    mLeftButton->setGeometry(20, 14, 80, 20);
    mRightButton->setGeometry(112, 14, 80, 20);
    // Return pushes the button that has the focus, and the window's default follows the focus.
    mLeftButton->setAutoDefault(true);
    mRightButton->setAutoDefault(true);
    mLeftButton->setText(mCancelButtonText);
    mRightButton->setText(mActionButtonText);
    setTabOrder(mLeftButton, mRightButton);
    connect(mRightButton, &QPushButton::clicked, this, &OKCancelButton::Action);
    connect(mLeftButton, &QPushButton::clicked, this, &OKCancelButton::CancelAction);
}

void OKCancelButton::SetActionButtonText(const QString& text)
{
    mActionButtonText = text;
    mRightButton->setText(text);
}

void OKCancelButton::SetCancelButtonText(const QString& text)
{
    mCancelButtonText = text;
    mLeftButton->setText(text);
}

void OKCancelButton::DisableAction()
{
    mRightButton->setEnabled(false);
}

void OKCancelButton::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (mOpened)
        return;
    mOpened = true;
    emit Open();
    mLeftButton->setText(mCancelButtonText);
    mLeftButton->setDefault(false);
    mRightButton->setText(mActionButtonText);
    mRightButton->setDefault(true);
    // A window whose first stop is the bar (a question) opens with the focus on the action
    // button, so the first Return does what is drawn; a window with a field keeps it there.
    const QWidget* first = FirstFocus(window());
    if (!first || first == mLeftButton || first == mRightButton)
        mRightButton->setFocus(Qt::OtherFocusReason);
}

const QWidget* OKCancelButton::FirstFocus(const QWidget* window)
{
    if (const QWidget* focused = window->focusWidget())
        return focused;
    // Where the window's activation puts the focus: its first stop in the tab chain.
    for (const QWidget* next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain()) {
        if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isEnabled() && next->isVisibleTo(window))
            return next;
    }
    return nullptr;
}

} // namespace tavrin
