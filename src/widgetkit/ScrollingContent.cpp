/*
 * Wraps a widget in a frameless scroll area that reports the widget's own size needs, so a layout
 * can give it full room before scroll bars appear.
 */
#include "widgetkit/ScrollingContent.h"

namespace tavrin {

ScrollingContent::ScrollingContent(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(content->objectName() + QStringLiteral("Scroller"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setWidget(content);
}

QSize ScrollingContent::ContentNeeds() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::minimumSizeHint();
    // Takes the larger value in each direction: a set minimum of 300x100 and a hint of 200x150
    // give 300x150.
    const QSize least = content->minimumSize().expandedTo(content->minimumSizeHint());
    const QMargins margins = contentsMargins() + viewportMargins();
    return least.grownBy(margins);
}

QSize ScrollingContent::sizeHint() const
{
    const QWidget* content = widget();
    if (!content)
        return QScrollArea::sizeHint();
    const QMargins margins = contentsMargins() + viewportMargins();
    // The content's hint may lie below its set minimum size, so it is raised to that.
    return content->sizeHint().grownBy(margins).expandedTo(ContentNeeds());
}

QSize ScrollingContent::minimumSizeHint() const
{
    return ContentNeeds();
}

} // namespace tavrin
