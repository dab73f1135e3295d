#include "widgetkit/WrappingLabel.h"

#include <QEvent>
#include <QTextDocument>
#include <QTextOption>

namespace tavrin {

WrappingLabel::WrappingLabel(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    // Selectable text is laid out by a text document, whose wrapping can be chosen.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void WrappingLabel::breakAnywhere() const
{
    if (!mStale && mLaidOutText == text() && mLaidOutAlignment == alignment())
        return;
    mStale = false;
    mLaidOutText = text();
    mLaidOutAlignment = alignment();
    // Asking for a height makes the label bring its own layout up to date first.
    QLabel::heightForWidth(qMax(width(), 1));
    QTextDocument* document = findChild<QTextDocument*>();
    if (!document)
        return;
    QTextOption option = document->defaultTextOption();
    if (option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere)
        return;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
}

int WrappingLabel::heightForWidth(int width) const
{
    breakAnywhere();
    return QLabel::heightForWidth(width);
}

bool WrappingLabel::event(QEvent* event)
{
    // The events after which QLabel lays its text out afresh, with breaks between words only.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::FontChange:
    case QEvent::ApplicationFontChange:
    case QEvent::StyleChange:
    case QEvent::ContentsRectChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::Polish:
        mStale = true;
        break;
    default:
        break;
    }
    return QLabel::event(event);
}

void WrappingLabel::paintEvent(QPaintEvent* event)
{
    breakAnywhere();
    QLabel::paintEvent(event);
}

} // namespace tavrin
