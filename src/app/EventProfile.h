#pragma once

#include <QString>

class QEvent;
class QObject;
class QThread;

namespace tavrin {

// A developer's view of where the event loop's processor time goes. Off unless the environment
// variable TAVRIN_EVENT_PROFILE names a file: then every event the application delivers is
// counted and its processor time taken, by its receiver's class (with the class of the
// receiver's parent), its event type and, for timers, the timer's interval; the table is written
// to that file every ten seconds, the costliest rows first. A delivery's own time leaves out the
// deliveries nested in it, so a window's modal loop does not swallow the events it runs. Off, it
// costs one test of a flag per event. Only the main thread's deliveries are profiled.
class EventProfile {
public:
    // On, and called on the thread that runs the windows: deliveries on other threads are not
    // profiled (the table belongs to one thread).
    static bool IsOn() { return sOn && OnMainThread(); }
    // Reads the switch; called once at start-up.
    static void Init();

    // Brackets one delivery.
    class Scope {
    public:
        Scope(QObject* receiver, QEvent* event);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        // Taken before the delivery, which may delete the receiver.
        QString mKey;
        qint64 mStartNs = 0;
        qint64 mNestedNs = 0;
        Scope* mOuter = nullptr;
    };

private:
    static bool OnMainThread();
    static inline bool sOn = false;
    static inline QThread* sMainThread = nullptr;
};

} // namespace tavrin
