#pragma once

#include "RepeatedNote.h"
#include "platform/RetryPace.h"

#include <QObject>
#include <QString>

namespace tavrin::platform {
class InstanceLock;
class StateWatch;
}

namespace tavrin::keeper {

class KeeperRecord;

// Puts back what was taken from under the keeper (its folder, its lock's name, its record) and
// keeps the record saying what it should. One mend does it all, in that order, through the folder
// opened without following a link at its name (a link there, or a folder others can change, is
// refused, and noted once). Its
// folder is made again only in the private folder the keeper started in, held from its start:
// where another folder, a link or a file stands in that one's place (a cleaner removed it and
// someone else took the name) nothing is made, and that is noted once; what it
// cannot do (a folder that cannot be entered) is noted once while it lasts (once an episode when it
// comes and goes), and what it puts back
// again and again (a folder removed by a program that keeps at it) is noted
// the first time and then counted (RepeatedNote); a mend that fails
// (a full disk, a folder at the record's name, an unwritable folder) is tried again at the
// retry's pace, and nothing else brings a try sooner: not the watch, whose wake-ups are already
// coalesced and never the keeper's own doing, nor a change of the program.
class StateMend : public QObject {
    Q_OBJECT
public:
    // above: the folder above the keeper's folder, held open since the keeper's start (-1: none).
    StateMend(int above, const QString& pidFile, platform::InstanceLock& lock, KeeperRecord& record, platform::StateWatch& watch,
              QObject* parent = nullptr);

    // Something changed (the folder, or the program the record names): a mend now, unless a
    // failed one waits for its next try.
    void Look();
    // No more mends (the keeper stops): what the notes counted is written.
    void Stop();

    static constexpr int kFirstRetryMs = 200;
    static constexpr int kMostRetryMs = 500;

private:
    void Try();

    int mAbove;
    QString mPidFile;
    QString mFolder;
    platform::InstanceLock& mLock;
    KeeperRecord& mRecord;
    platform::StateWatch& mWatch;
    platform::RetryPace mPace;
    bool mStopped = false;
    // What keeps the mend from being done, noted once an episode; what is put back again and
    // again while its cause lasts: noted once, then counted.
    RepeatedNote mRefusalNote;
    RepeatedNote mAboveNote;
    RepeatedNote mBlockedNote;
    RepeatedNote mLockNote;
    // Why the folder cannot be watched (the looks stand in), once an episode.
    RepeatedNote mWatchNote;
};

} // namespace tavrin::keeper
