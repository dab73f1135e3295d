#include "widgetkit/ScreenFit.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace tavrin {

namespace {
// A window shown but not yet framed by the window manager is fitted again once it is.
const char* const kAwaitingFrame = "tavrinScreenFitAwaitingFrame";
constexpr int kFrameWaitMs = 400;

bool IsFitted(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
    case Qt::SplashScreen:
        return false;
    default:
        return true;
    }
}

QMargins FrameOf(const QWidget* window)
{
    const QRect inner = window->geometry();
    const QRect outer = window->frameGeometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// The last frame the window manager gave a window: it frames the next one alike.
QMargins& LastFrameSeen()
{
    static QMargins frame;
    return frame;
}

// The window's own frame once the window manager has framed it, else one that another shown
// window has or had.
QMargins LikelyFrame(const QWidget* window)
{
    const QMargins own = FrameOf(window);
    if (!own.isNull()) {
        LastFrameSeen() = own;
        return own;
    }
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || !IsFitted(other))
            continue;
        const QMargins frame = FrameOf(other);
        if (!frame.isNull()) {
            LastFrameSeen() = frame;
            return frame;
        }
    }
    return LastFrameSeen();
}
} // namespace

void ScreenFit::Install()
{
    static ScreenFit* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new ScreenFit(qApp);
    qApp->installEventFilter(filter);
}

ScreenFit::Placement ScreenFit::Place(const QRect& area, const QMargins& frame, const QSize& minimum,
                                      const QSize& size, const QPoint& framePosition)
{
    const QSize room(std::max(1, area.width() - frame.left() - frame.right()),
                     std::max(1, area.height() - frame.top() - frame.bottom()));
    Placement placement;
    placement.minimum = minimum.boundedTo(room);
    placement.size = size.boundedTo(room).expandedTo(placement.minimum);
    const int outerWidth = placement.size.width() + frame.left() + frame.right();
    const int outerHeight = placement.size.height() + frame.top() + frame.bottom();
    placement.framePosition = QPoint(std::clamp(framePosition.x(), area.left(), area.left() + area.width() - outerWidth),
                                     std::clamp(framePosition.y(), area.top(), area.top() + area.height() - outerHeight));
    return placement;
}

void ScreenFit::Fit(QWidget* window)
{
    if (!window || !IsFitted(window))
        return;
    QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QMargins frame = LikelyFrame(window);
    const QPoint framePosition = window->geometry().topLeft() - QPoint(frame.left(), frame.top());
    const Placement placement = Place(area, frame, window->minimumSize(), window->size(), framePosition);
    if (placement.minimum != window->minimumSize())
        window->setMinimumSize(placement.minimum);
    if (placement.size != window->size())
        window->resize(placement.size);
    // A window that nobody has placed yet is left to the window manager, which places it on the
    // screen; once framed it is checked again. A window's position is that of its frame.
    const bool placed = window->testAttribute(Qt::WA_Moved) || !FrameOf(window).isNull();
    if (placed && placement.framePosition != framePosition)
        window->move(placement.framePosition);
}

bool ScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize && type != QEvent::WindowActivate)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!IsFitted(window))
        return false;
    if (type == QEvent::Show) {
        Fit(window);
        if (FrameOf(window).isNull()) {
            window->setProperty(kAwaitingFrame, true);
            // A window manager that frames a window without moving it sends no event that says
            // so: look again once it has had the time.
            QTimer::singleShot(kFrameWaitMs, window, [window] { FitOnceFramed(window); });
        }
    } else {
        FitOnceFramed(window);
    }
    return false;
}

void ScreenFit::FitOnceFramed(QWidget* window)
{
    if (!window->property(kAwaitingFrame).toBool() || FrameOf(window).isNull())
        return;
    window->setProperty(kAwaitingFrame, false);
    Fit(window);
}

} // namespace tavrin
