#include "widgetkit/ScrollingMessage.h"

#include "widgetkit/WrappingLabel.h"

#include <QScrollBar>

namespace tavrin {

ScrollingMessage::ScrollingMessage(QWidget* parent) : QScrollArea(parent), mLabel(new WrappingLabel)
{
    setObjectName(QStringLiteral("MessageScroller"));
    setFrameShape(QFrame::NoFrame);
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

void ScrollingMessage::FitLabel()
{
    const QSize room = contentsRect().size();
    int width = qMax(1, room.width());
    int height = mLabel->heightForWidth(width);
    if (height > room.height()) {
        width = qMax(1, width - verticalScrollBar()->sizeHint().width());
        height = mLabel->heightForWidth(width);
    }
    mLabel->resize(width, qMax(height, room.height()));
}

} // namespace tavrin
