#pragma once

#include "base/ObserverInterface.h"

#include <QObject>

namespace tavrin {
class DaemonStartWait;
} // namespace tavrin

// After start-up, a daemon that goes silent (a restart, a crash) may find its port taken by
// another program when its keeper starts it again. While the daemon is silent its port is
// watched as at start-up: such a program is named in the start-up's box, once, which goes by
// itself once the port is free; the keeper is then asked to start the daemon at once. Nothing is
// looked at while the daemon answers: the status poller's silence starts the watch.
class DaemonPortWatch : public QObject, public ObserverInterface {
    Q_OBJECT
public:
    // Made once the start-up's wait has ended (a second call replaces the first watch).
    static void Install();
    // The watch in use, for tests; nullptr before Install.
    static DaemonPortWatch* Current();
    // Tests only: no watch afterwards.
    static void RemoveForTests();

    // The status poller's payloads: only its change of "daemonAnswering" is read.
    void Update(const QVariantMap& payload) override;
    bool IsWatching() const;

private:
    DaemonPortWatch();
    ~DaemonPortWatch() override;
    // The daemon has gone silent: watch its port, with what the log says since it last answered.
    void Arm();
    // The daemon answers: nothing to watch, and what the log holds so far is old news (unless its
    // keeper's daemon has ended since).
    void Disarm();
    void OnPortHeld(const QString& cause);

    tavrin::DaemonStartWait* mWait = nullptr;
    qint64 mErrorLogOffset = 0;
};
