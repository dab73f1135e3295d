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
    // The cases in which QLabel draws the text alone over the whole contents, exactly as DrawText
    // does. A label with a text holds no pixmap, picture or movie: setting one clears the others.
    const bool textAlone = !text().isEmpty() || (pixmap().isNull() && !movie() && picture().isNull());
    return textAlone && textFormat() == Qt::PlainText && !wordWrap() && frameWidth() == 0 && indent() <= 0
           && !buddy() && focusPolicy() == Qt::NoFocus && !testAttribute(Qt::WA_StyledBackground)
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

void FigureLabel::DrawText(QPainter* painter, const Look& look) const
{
    const int m = margin();
    const QRect area = contentsRect().adjusted(m, m, -m, -m);
    const Qt::LayoutDirection direction = text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    const int flags = int(QStyle::visualAlignment(direction, look.alignment))
                      | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(painter, area, flags, option.palette, look.enabled, text(), foregroundRole());
}

QPixmap FigureLabel::Draw(const Look& look) const
{
    QPixmap pixmap(look.size * look.ratio);
    pixmap.setDevicePixelRatio(look.ratio);
    pixmap.fill(look.background);
    QPainter painter(&pixmap);
    painter.setFont(font());
    painter.setLayoutDirection(layoutDirection());
    DrawText(&painter, look);
    return pixmap;
}

void FigureLabel::Forget()
{
    mPictures.clear();
    mSeen.clear();
}

bool FigureLabel::PaintOpaque(bool opaque)
{
    const bool was = testAttribute(Qt::WA_OpaquePaintEvent);
    if (was != opaque)
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
    return was;
}

void FigureLabel::paintEvent(QPaintEvent* event)
{
    const bool mayKeep = MayKeepPictures() && !size().isEmpty();
    const Look look = mayKeep ? CurrentLook() : Look {};
    // Over its own plain background the label paints every pixel itself: Qt then neither fills
    // the background first nor repaints what lies beneath.
    const bool opaque = mayKeep && look.background.alpha() == 255;
    if (PaintOpaque(opaque) && !opaque) {
        // Nothing was filled under this paint: fill what Qt would have, and paint again with what
        // lies beneath once Qt knows the label no longer covers it.
        if (autoFillBackground()) {
            QPainter painter(this);
            painter.fillRect(rect(), palette().brush(backgroundRole()));
        }
        update();
    }
    if (!mayKeep) {
        Forget();
        QLabel::paintEvent(event);
        return;
    }
    if (!(look == mLook)) {
        Forget();
        mLook = look;
    }

    const QString shown = text();
    QPainter painter(this);
    for (qsizetype i = 0; i < mPictures.size(); ++i) {
        if (mPictures.at(i).text == shown) {
            // The texts in use stay; the one shown longest ago goes first.
            mPictures.move(i, 0);
            painter.drawPixmap(0, 0, mPictures.constFirst().pixmap);
            return;
        }
    }
    if (mSeen.removeOne(shown)) {
        // A text come back: it is likely to come back again.
        if (mPictures.size() >= kMostPictures)
            mPictures.removeLast();
        mPictures.prepend(Picture {shown, Draw(look)});
        painter.drawPixmap(0, 0, mPictures.constFirst().pixmap);
        return;
    }
    if (mSeen.size() >= kMostSeen)
        mSeen.removeLast();
    mSeen.prepend(shown);
    if (opaque)
        painter.fillRect(rect(), look.background);
    DrawText(&painter, look);
}

void FigureLabel::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::LayoutDirectionChange:
    case QEvent::ContentsRectChange:
        Forget();
        break;
    default:
        break;
    }
    QLabel::changeEvent(event);
}

} // namespace tavrin
