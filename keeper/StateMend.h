#pragma once

#include "RetryPace.h"

#include <QObject>
#include <QString>

namespace tavrin::platform {
class InstanceLock;
}

namespace tavrin::keeper {

class KeeperRecord;
class StateWatch;

// Puts back what was taken from under the keeper (its folder, its lock's name, its record) and
// keeps the record saying what it should. One mend does it all, in that order, through the folder
// opened without following a link at its name (a link there is replaced by a private folder, what
// it led to untouched, and noted; a folder others can change is refused, and noted once); a mend that fails
// (a full disk, a folder at the record's name, an unwritable folder) is tried again at the
// retry's pace, and nothing else brings a try sooner: not the watch, whose wake-ups are already
// coalesced and never the keeper's own doing, nor a change of the program.
class StateMend : public QObject {
    Q_OBJECT
public:
    StateMend(const QString& pidFile, platform::InstanceLock& lock, KeeperRecord& record, StateWatch& watch,
              QObject* parent = nullptr);

    // Something changed (the folder, or the program the record names): a mend now, unless a
    // failed one waits for its next try.
    void Look();
    // No more mends (the keeper stops).
    void Stop();

    static constexpr int kFirstRetryMs = 200;
    static constexpr int kMostRetryMs = 500;

private:
    void Try();

    QString mPidFile;
    QString mFolder;
    platform::InstanceLock& mLock;
    KeeperRecord& mRecord;
    StateWatch& mWatch;
    RetryPace mPace;
    bool mStopped = false;
    QString mRefusal; // noted once for as long as it lasts
};

} // namespace tavrin::keeper
