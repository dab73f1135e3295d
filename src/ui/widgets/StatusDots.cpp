/*
 * Maps device and folder states to picture names and paints a picture into a list cell. The folder
 * mapping tests its conditions in a fixed order, and the first match decides both the dot and the
 * tip. Painting then compares the picture's ink with the row's backdrop and adds a ring where the
 * contrast is too low.
 */
#include "ui/widgets/StatusDots.h"

#include "ui/widgets/FolderListItem.h"
#include "ui/widgets/ListView.h"
#include "widgetkit/Legibility.h"

#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QRect>
#include <QStyle>

namespace tavrin {

QString StatusDots::ForDeviceState(const QString& state)
{
    const auto is = [&state](QLatin1String name) { return state.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1String("online")))
        return QStringLiteral("circle20green");
    if (is(QLatin1String("offline")))
        return QStringLiteral("circle20red");
    if (is(QLatin1String("paused")))
        return QStringLiteral("circle20orange");
    return QStringLiteral("circle20gray");
}

StatusDots::FolderLook StatusDots::ForFolderLook(FolderListItem& item)
{
    // A running transfer outranks the state word and the paused flag. The word is overwritten too,
    // which is why the item is taken by non-const reference.
    if (item.CurrentlySyncing()) {
        item.State = QStringLiteral("syncing");
        return {QStringLiteral("circle20blue"), QStringLiteral("syncing")};
    }
    const auto is = [&item](QLatin1String name) { return item.State.compare(name, Qt::CaseInsensitive) == 0; };
    if (is(QLatin1String("syncing")))
        return {QStringLiteral("circle20blue"), QStringLiteral("syncing")};
    if (is(QLatin1String("scanning")))
        return {QStringLiteral("circle20gray"), QStringLiteral("scanning")};
    if (is(QLatin1String("idle")))
        return item.InSync ? FolderLook{QStringLiteral("circle20green"), QStringLiteral("in sync")}
                           : FolderLook{QStringLiteral("circle20yellow"), QStringLiteral("idle \u2014 not in sync")};
    if (is(QLatin1String("error")))
        return {QStringLiteral("circle20red"), item.ErrorMessage};
    // The Paused flag is reached only after the words above, so a paused folder whose State is
    // "idle" still gets the idle look.
    if (item.Paused || is(QLatin1String("paused")))
        return {QStringLiteral("circle20yellow"), QStringLiteral("paused")};
    return {QStringLiteral("circle20gray"), item.State};
}

void StatusDots::PaintCentred(QPainter& painter, const QPixmap& picture, const QRect& cell, const ListView& list,
                              int row)
{
    if (picture.isNull())
        return;
    // Width and height are limited separately: a 20x20 picture in a 30x16 cell is drawn 20x16.
    const QSize size = picture.deviceIndependentSize().toSize().boundedTo(cell.size());
    const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, cell);
    painter.drawPixmap(target, picture);
    const Legibility::Drawn drawn = Legibility::DrawnPart(picture);
    const QColor backdrop = list.RowBackdrop(row);
    // No ring is drawn when there is no valid ink colour to compare or the contrast already
    // reaches kPicture.
    if (!drawn.ink.isValid() || Legibility::Ratio(drawn.ink, backdrop) >= Legibility::kPicture)
        return;
    const QSizeF whole = picture.deviceIndependentSize();
    // Maps the drawn part from picture to cell coordinates: a picture 20 wide drawn 16 wide scales
    // by 0.8, so a left bound of 5 lands 4 from the target's left edge.
    const double scaleX = target.width() / whole.width();
    const double scaleY = target.height() / whole.height();
    const QRectF dot(target.left() + drawn.bounds.left() * scaleX, target.top() + drawn.bounds.top() * scaleY,
                     drawn.bounds.width() * scaleX, drawn.bounds.height() * scaleY);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(list.RowInk(row), 1.5));
    painter.setBrush(Qt::NoBrush);
    // The outline moves out by 0.75, half the pen width of 1.5, so the ring's inner edge touches
    // the dot's bounds instead of covering the dot.
    painter.drawEllipse(dot.adjusted(-0.75, -0.75, 0.75, 0.75));
    painter.restore();
}

} // namespace tavrin
