#pragma once

#include <QRect>
#include <QRectF>

class QPainter;

namespace tavrin {

class ListView;

// The progress bars of the Receiving and Sending lists, painted in column 1 from the percent in
// the cell tag: a dark track inset by 4 on every side with fully rounded ends, and a green bar of
// the same height from its left end, as long as the percent of the track (not limited to 100);
// grey in place of green while the list is disabled.
class ProgressBarPainter {
public:
    static constexpr int kInset = 4;
    static constexpr double kCornerRadius = 8; // corner arcs 16 wide and high

    static QRectF TrackRect(const QRect& cell);
    static QRectF BarRect(const QRect& cell, qint64 percent);
    // The list's text handler: column 1 of a listed row gets the bar and no text (true);
    // every other cell is left to the list (false). An empty tag reads as 0 percent.
    static bool Paint(QPainter& painter, const ListView& view, int row, int column, const QRect& cell);
};

} // namespace tavrin
