#pragma once

#include <QObject>
#include <QTimer>

namespace tavrin::platform {

// The pace of a mend that fails: the next try comes after a wait that doubles with each failure,
// up to a most; nothing is timed while the mend holds. While a try is due, nothing else asks for
// one: whatever wakes the keeper meanwhile, it tries at this pace and no faster.
class RetryPace : public QObject {
    Q_OBJECT
public:
    RetryPace(int firstMs, int mostMs, QObject* parent = nullptr);

    // A try failed: the next is due after the wait, unless one is already.
    void Failed();
    // A try held: nothing is due, and the next failure waits the first wait again.
    void Succeeded();
    // A try is due later: none is made before.
    bool Waiting() const { return mTimer.isActive(); }
    void Stop() { mTimer.stop(); }

signals:
    void due();

private:
    QTimer mTimer;
    int mFirstMs;
    int mMostMs;
    int mNextMs;
};

} // namespace tavrin::platform
