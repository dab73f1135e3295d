/*
 * Places registered controls anew for each window size from one recorded layout: Add registers a
 * control, Capture records the geometries against a window size, and Apply, which does nothing
 * before the first Capture, computes from that record.
 */
#include "ui/editing/Anchors.h"

namespace tavrin {

void Anchors::Add(QWidget* control, Qt::Edges edges)
{
    mEntries.append({control, edges, control ? control->geometry() : QRect()});
}

void Anchors::Capture(const QSize& windowSize)
{
    mWindowSize = windowSize;
    for (Entry& entry : mEntries) {
        if (entry.control)
            entry.place = entry.control->geometry();
    }
}

void Anchors::Apply(const QSize& windowSize) const
{
    if (!mWindowSize.isValid())
        return;
    const int dx = windowSize.width() - mWindowSize.width();
    const int dy = windowSize.height() - mWindowSize.height();
    for (const Entry& entry : mEntries) {
        if (!entry.control)
            continue;
        // Starts from the recorded place, not the current one, so repeated resizes do not add up:
        // right only, a left of 400 captured at width 680 gives 420 at 700.
        QRect place = entry.place;
        if (entry.edges & Qt::RightEdge) {
            if (entry.edges & Qt::LeftEdge)
                place.setWidth(qMax(0, place.width() + dx));
            else
                place.moveLeft(place.left() + dx);
        }
        if (entry.edges & Qt::BottomEdge) {
            if (entry.edges & Qt::TopEdge)
                place.setHeight(qMax(0, place.height() + dy));
            else
                place.moveTop(place.top() + dy);
        }
        entry.control->setGeometry(place);
    }
}

} // namespace tavrin
