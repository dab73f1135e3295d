#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// The text and placement of the tip that one cell shows while the pointer rests on it.
class CellTip {
public:
    virtual ~CellTip() = default;

    // Empties the content and sets both offsets to 0.
    virtual void Clear();

    // The tip text; empty means the cell has no tip.
    QString Content;
    // Distance from the left edge of the cell's column; 0 places the tip at that edge.
    qint64 XOffset = 0;
    // Distance below the pointer; 0 stands for one row height of the view.
    qint64 YOffset = 0;
};

} // namespace tavrin
