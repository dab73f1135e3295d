#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>

class DaemonModel;

// A steady load for measurements: keeps the event stream at a given number of events a second
// with the traffic a busy daemon has (files starting, progressing and finishing in the configured
// folders, remote devices fetching, folder states and summaries). Events go out in small batches
// from a short timer; the daemon's buffer stays as bounded as ever.
class EventRate : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchIntervalMs = 20;

    explicit EventRate(DaemonModel& model, QObject* parent = nullptr);

    // Events a second; 0 or less emits nothing.
    void setRate(int perSecond) { mRate = perSecond; }
    int rate() const { return mRate; }
    void start();
    void stop();

private:
    void emitDue();
    // Emits the next step of the rotation over the unpaused folders; returns how many events it
    // appended (0 when there is no such folder).
    qint64 step();
    qint64 stepIn(const QJsonArray& folders);

    DaemonModel& mModel;
    QTimer mTimer;
    QElapsedTimer mClock;
    int mRate = 0;
    qint64 mEmitted = 0;
    qint64 mStep = 0;
    qint64 mFile = 0;
};
