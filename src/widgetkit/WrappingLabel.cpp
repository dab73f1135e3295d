#include "widgetkit/WrappingLabel.h"

#include <QAbstractTextDocumentLayout>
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

void WrappingLabel::followDocument() const
{
    QTextDocument* document = findChild<QTextDocument*>();
    if (document == mDocument)
        return;
    mDocument = document;
    if (!document)
        return;
    // Each layout QLabel makes ends in this signal, before QLabel paints or measures the lines.
    // The connection goes with the document (clear() drops it, the next text makes another).
    connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, const_cast<WrappingLabel*>(this),
            [this] { breakAnywhere(); });
    breakAnywhere();
}

void WrappingLabel::breakAnywhere() const
{
    if (!mDocument)
        return;
    QTextOption option = mDocument->defaultTextOption();
    // Only where QLabel wraps at all: setWordWrap(false) keeps the lines as given.
    if (option.wrapMode() != QTextOption::WordWrap)
        return;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Lays the text out once more, which ends in the same signal: then there is nothing to do.
    mDocument->setDefaultTextOption(option);
}

int WrappingLabel::heightForWidth(int width) const
{
    followDocument();
    return QLabel::heightForWidth(width);
}

QSize WrappingLabel::sizeHint() const
{
    followDocument();
    return QLabel::sizeHint();
}

QSize WrappingLabel::minimumSizeHint() const
{
    followDocument();
    return QLabel::minimumSizeHint();
}

void WrappingLabel::paintEvent(QPaintEvent* event)
{
    followDocument();
    QLabel::paintEvent(event);
}

} // namespace tavrin
