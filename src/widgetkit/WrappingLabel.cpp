#include "widgetkit/WrappingLabel.h"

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

void WrappingLabel::paintEvent(QPaintEvent* event)
{
    breakAnywhere();
    QLabel::paintEvent(event);
}

} // namespace tavrin
