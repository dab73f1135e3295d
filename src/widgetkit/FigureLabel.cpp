#include "widgetkit/FigureLabel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace tavrin {

FigureLabel::FigureLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
}

bool FigureLabel::MayKeepPictures() const
{
    // The cases in which QLabel draws the text alone over the whole contents, exactly as Draw does.
    return textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0 && pixmap().isNull()
           && !movie() && picture().isNull() && !buddy() && focusPolicy() == Qt::NoFocus
           && !(textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

FigureLabel::Look FigureLabel::CurrentLook() const
{
    // Qt fills the label's background before it paints; a picture over a plain opaque one holds it
    // and is copied, any other is clear and blended over what lies under it.
    const QBrush brush = palette().brush(backgroundRole());
    const bool plain = autoFillBackground() && brush.style() == Qt::SolidPattern && brush.color().alpha() == 255;
    const QColor background = plain ? brush.color() : QColor(Qt::transparent);
    return Look {size(), devicePixelRatioF(), background, alignment(), isEnabled()};
}

QPixmap FigureLabel::Draw(const Look& look) const
{
    QPixmap pixmap(look.size * look.ratio);
    pixmap.setDevicePixelRatio(look.ratio);
    pixmap.fill(look.background);
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = int(QStyle::visualAlignment(direction, look.alignment))
                      | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, area, flags, option.palette, look.enabled, text(), foregroundRole());
    return pixmap;
}

void FigureLabel::paintEvent(QPaintEvent* event)
{
    if (!MayKeepPictures() || size().isEmpty()) {
        mPictures.clear();
        QLabel::paintEvent(event);
        return;
    }
    const Look look = CurrentLook();
    if (!(look == mLook)) {
        mPictures.clear();
        mLook = look;
    }
    const QString shown = text();
    qsizetype found = -1;
    for (qsizetype i = 0; i < mPictures.size(); ++i) {
        if (mPictures.at(i).text == shown) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        if (mPictures.size() >= kMostPictures)
            mPictures.removeLast();
        mPictures.prepend(Picture {shown, Draw(look)});
        found = 0;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, mPictures.at(found).pixmap);
}

void FigureLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
        mPictures.clear();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace tavrin
