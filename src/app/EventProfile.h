#pragma once

#include <QElapsedTimer>
#include <QString>

class QEvent;
class QObject;

namespace tavrin {

// A developer's view of where the event loop's time goes. Off unless the environment variable
// TAVRIN_EVENT_PROFILE names a file: then every event the application delivers is counted and
// timed by its receiver's class (and the class of the receiver's parent), its event type and,
// for timers, the timer's interval, and the table is written to that file every ten seconds,
// the costliest rows first. Off, it costs one test of a flag per event.
class EventProfile {
public:
    static bool IsOn() { return sOn; }
    // Reads the switch; called once at start-up.
    static void Init();

    // Brackets one delivery; only the outermost delivery is timed, so nested ones are not
    // counted twice.
    class Scope {
    public:
        Scope(QObject* receiver, QEvent* event);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        // Taken before the delivery, which may delete the receiver.
        QString mKey;
        QElapsedTimer mClock;
        bool mOutermost;
    };

private:
    static inline bool sOn = false;
};

} // namespace tavrin
