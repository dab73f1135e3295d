#include "widgetkit/OKCancelButton.h"

#include "widgetkit/DefaultButtonKeys.h"

#include <QPushButton>

namespace tavrin {

OKCancelButton::OKCancelButton(QWidget* parent)
    : QWidget(parent), mLeftButton(new QPushButton(this)), mRightButton(new QPushButton(this))
{
    setFixedSize(212, 52);
    setFocusPolicy(Qt::NoFocus);
    mLeftButton->setGeometry(20, 14, 80, 20);
    mRightButton->setGeometry(112, 14, 80, 20);
    // Neither button takes Return for itself: the dialog hands Return to its default button, so
    // Return pushes the action button even while the cancel button has the focus.
    mLeftButton->setAutoDefault(false);
    mRightButton->setAutoDefault(false);
    mLeftButton->setText(mCancelButtonText);
    mRightButton->setText(mActionButtonText);
    setTabOrder(mLeftButton, mRightButton);
    connect(mRightButton, &QPushButton::clicked, this, &OKCancelButton::Action);
    connect(mLeftButton, &QPushButton::clicked, this, &OKCancelButton::CancelAction);
    // Under every platform theme, also those whose Return presses the focused button.
    DefaultButtonKeys::Install();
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
}

} // namespace tavrin
