#include "ui/folderstatus/ProgressBarPainter.h"

#include "ui/widgets/ListView.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace tavrin {

QRectF ProgressBarPainter::TrackRect(const QRect& cell)
{
    return QRectF(cell.x() + kInset, cell.y() + kInset, cell.width() - 2.0 * kInset, cell.height() - 2.0 * kInset);
}

QRectF ProgressBarPainter::BarRect(const QRect& cell, qint64 percent)
{
    QRectF bar = TrackRect(cell);
    bar.setWidth(qint64(bar.width() * (double(percent) / 100.0)));
    return bar;
}

bool ProgressBarPainter::Paint(QPainter& painter, const ListView& view, int row, int column, const QRect& cell)
{
    if (row >= view.RowCount() || column != 1)
        return false;
    // A bar above 100 % runs past the track but never out of its cell.
    painter.save();
    painter.setClipRect(cell, Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x22, 0x22, 0x22));
    painter.drawRoundedRect(TrackRect(cell), kCornerRadius, kCornerRadius);
    const QRectF bar = BarRect(cell, view.CellTagAt(row, 1).toLongLong());
    if (bar.width() > 0) {
        // A greyed list (the daemon does not answer) shows no bar as live.
        painter.setBrush(view.isEnabled() ? QColor(0x32, 0xD7, 0x4B) : QColor(0x80, 0x80, 0x80));
        painter.drawRoundedRect(bar, kCornerRadius, kCornerRadius);
    }
    painter.restore();
    return true;
}

} // namespace tavrin
