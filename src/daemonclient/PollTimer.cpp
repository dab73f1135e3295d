/*
 * Binds a repeating QTimer to a stored action and turns a failed action into a trace line, so the
 * event loop sees no such exception.
 */
#include "daemonclient/PollTimer.h"

#include "base/App.h"
#include "common/RuntimeException.h"

#include <exception>

namespace tavrin {

PollTimer::PollTimer(int periodMs, std::function<void()> action) : mAction(std::move(action))
{
    mTimer.setSingleShot(false);
    mTimer.setInterval(periodMs);
    connect(&mTimer, &QTimer::timeout, this, &PollTimer::Event_Action);
    mTimer.start();
}

void PollTimer::setRunning(bool running)
{
    // QTimer::start() on an active timer restarts its interval, so only a stopped timer is started
    // here.
    if (!running)
        mTimer.stop();
    else if (!mTimer.isActive())
        mTimer.start();
}

void PollTimer::Event_Action()
{
    // A caught failure leaves mTimer running, so the action is tried again one period later.
    try {
        mAction();
    } catch (const RuntimeException& e) {
        App::tracelog(QStringLiteral("ERROR: ") + e.Message() + QStringLiteral(" in tavrin.PollTimer.Event_Action"));
    } catch (const std::exception& e) {
        App::tracelog(QStringLiteral("ERROR: ") + QString::fromUtf8(e.what())
                      + QStringLiteral(" in tavrin.PollTimer.Event_Action"));
    }
}

} // namespace tavrin
