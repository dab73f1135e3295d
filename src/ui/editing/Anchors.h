#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

namespace tavrin {

// Keeps controls at their distances to the window edges they are anchored to as the window
// changes size: anchored left and right, a control widens; right only, it moves; the same for
// top and bottom. The distances are those of the last Capture.
class Anchors {
public:
    void Add(QWidget* control, Qt::Edges edges);
    // Records every control's place against the window size.
    void Capture(const QSize& windowSize);
    void Apply(const QSize& windowSize) const;

private:
    struct Entry {
        QPointer<QWidget> control;
        Qt::Edges edges;
        QRect place;
    };
    QList<Entry> mEntries;
    QSize mWindowSize;
};

} // namespace tavrin
