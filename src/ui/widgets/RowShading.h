#pragma once

#include <QColor>

#include <optional>

class QPainter;
class QRect;

namespace tavrin {

// The alternate-row shading of the device lists: even rows F3F6FA in the light appearance,
// odd rows 0C0905 in the dark appearance, every other row unshaded.
class RowShading {
public:
    static std::optional<QColor> ColorFor(int row, bool darkAppearance);
    // Fills the cell when its row is shaded; answers false so the list's own painting goes on.
    static bool Paint(QPainter& painter, int row, const QRect& cell, bool darkAppearance);
};

} // namespace tavrin
