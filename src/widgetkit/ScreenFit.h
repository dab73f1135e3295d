#pragma once

#include <QMargins>
#include <QObject>
#include <QRect>
#include <QSize>

class QWidget;

namespace tavrin {

// Keeps every window of the application on its screen: when a window opens, its minimum size and
// its size are capped at the screen's available area (less the window manager's frame), and it is
// moved so that its frame, title bar included, lies inside that area. A window laid out for a
// larger screen (or a large scale factor) thus opens whole and reachable; its content may scroll
// or be cut instead. Installed once on the application; a window is fitted when it is shown, and
// once more when the window manager has framed it.
class ScreenFit : public QObject {
    Q_OBJECT
public:
    static void Install();

    // Fits one window now: with its own frame when it has one, else with the frame of another
    // shown window, else with none.
    static void Fit(QWidget* window);

    // The size and the frame's place that a window of this size and frame gets in the area.
    struct Placement {
        QSize minimum;
        QSize size;
        QPoint framePosition;
    };
    static Placement Place(const QRect& area, const QMargins& frame, const QSize& minimum, const QSize& size,
                           const QPoint& framePosition);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
    static void FitOnceFramed(QWidget* window);
};

} // namespace tavrin
