#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

namespace tavrin {

// A repeating timer that runs one daemon client's check on every tick. It runs from its
// creation; the first tick comes one period later.
class PollTimer : public QObject {
    Q_OBJECT
public:
    PollTimer(int periodMs, std::function<void()> action);

    int periodMs() const { return mTimer.interval(); }
    bool isActive() const { return mTimer.isActive(); }
    // A new period; a running timer counts it from now.
    void setPeriodMs(int periodMs) { mTimer.setInterval(periodMs); }
    // Switches the ticks on (repeating) or off. Switching on a timer that already runs keeps its
    // count, so the next tick is not put off.
    void setRunning(bool running);

    // The tick: runs the action. A failure ends this tick only; it is traced, never thrown
    // into the event loop.
    void Event_Action();

private:
    QTimer mTimer;
    std::function<void()> mAction;
};

} // namespace tavrin
