#pragma once

#include <QObject>

class QSocketNotifier;

namespace tavrin::platform {

// SIGINT (Ctrl-C), SIGTERM and SIGHUP (the terminal or session closed) as events of the loop, so
// the application ends the way a confirmed quit does, at any stage, modal windows included. A
// signal handler may do next to nothing: it writes the signal's number into a pipe, which the loop
// reads. One object at a time; while it lives, these signals no longer end the process on their own.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    // The signals' former handling comes back.
    ~StopSignals() override;

signals:
    void received(int signalNumber);

private:
    QSocketNotifier* mNotifier = nullptr;
};

} // namespace tavrin::platform
