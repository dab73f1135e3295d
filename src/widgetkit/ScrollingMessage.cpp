#include "widgetkit/ScrollingMessage.h"

#include "widgetkit/WrappingLabel.h"

#include <QKeyEvent>
#include <QScrollBar>

namespace tavrin {

ScrollingMessage::ScrollingMessage(QWidget* parent) : QScrollArea(parent), mLabel(new WrappingLabel)
{
    setObjectName(QStringLiteral("MessageScroller"));
    setFrameShape(QFrame::NoFrame);
    // Until a text is there to scroll.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Drawn as the box around it: no ground of its own.
    viewport()->setAutoFillBackground(false);
    mLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWidget(mLabel);
    setWidgetResizable(false);
    mLabel->show();
}

void ScrollingMessage::SetText(const QString& text)
{
    mLabel->setText(text);
    FitLabel();
}

int ScrollingMessage::HeightFor(int width) const
{
    return mLabel->heightForWidth(width);
}

void ScrollingMessage::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    FitLabel();
}

void ScrollingMessage::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // The label has its new font by now (a font reaches the children first): its text takes
    // another height.
    if (event->type() == QEvent::FontChange)
        FitLabel();
}

void ScrollingMessage::keyPressEvent(QKeyEvent* event)
{
    // The arrows and the page keys are the scroll area's own; the ends of the text are added.
    if (event == QKeySequence::MoveToStartOfDocument || event->key() == Qt::Key_Home)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    else if (event == QKeySequence::MoveToEndOfDocument || event->key() == Qt::Key_End)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMaximum);
    else
        QScrollArea::keyPressEvent(event);
}

void ScrollingMessage::FitLabel()
{
    const QSize room = contentsRect().size();
    int width = qMax(1, room.width());
    int height = mLabel->heightForWidth(width);
    mScrolls = height > room.height();
    if (mScrolls) {
        width = qMax(1, width - verticalScrollBar()->sizeHint().width());
        height = mLabel->heightForWidth(width);
    }
    mLabel->resize(width, qMax(height, room.height()));
    setFocusPolicy(mScrolls ? Qt::StrongFocus : Qt::NoFocus);
}

void ScrollingMessage::TakeFocusIfItScrolls()
{
    if (mScrolls)
        setFocus(Qt::OtherFocusReason);
}

} // namespace tavrin
