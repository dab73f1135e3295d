/*
 * Chooses a shade from the row's parity and the appearance, and fills the cell with it.
 */
#include "ui/widgets/RowShading.h"

#include <QPainter>
#include <QRect>

namespace tavrin {

std::optional<QColor> RowShading::ColorFor(int row, bool darkAppearance)
{
    if (darkAppearance)
        return row % 2 == 1 ? std::optional<QColor>(QColor(0x0C, 0x09, 0x05)) : std::nullopt;
    // Row 0 is shaded here but plain in the dark appearance; row 1 is the reverse.
    return row % 2 == 0 ? std::optional<QColor>(QColor(0xF3, 0xF6, 0xFA)) : std::nullopt;
}

bool RowShading::Paint(QPainter& painter, int row, const QRect& cell, bool darkAppearance)
{
    if (const auto color = ColorFor(row, darkAppearance))
        painter.fillRect(cell, *color);
    return false;
}

} // namespace tavrin
