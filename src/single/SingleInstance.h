#pragma once

#include "single/InstanceChannel.h"
#include "single/InstanceLock.h"
#include "single/ProfileClaims.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace tavrin::platform {

class PathWatch;
class RetryPace;
class StateWatch;

// One running application per user profile. On macOS the system gives an application one instance
// and hands a second start to the first. Elsewhere which instance holds a profile is a lock the
// kernel holds (a claim): one per folder on disk the profile is, named from that folder (device and
// inode, and the names below it while the profile is not made) in the base of the user's row in
// /tmp (RuntimeFolder), never in the profile, so any start computes it from the folder its own path
// reaches, whatever path it came by. The instance holds the claim of the folder it holds open for
// its whole life, and of the folder its path reaches now when that differs (a profile restored from
// a copy, removed and made again, a folder above it swapped or a mount put over one), which it
// learns of as it happens by watching every folder its path goes through and the mount table. It
// listens at a local socket of a name of its own beside its claims. A claim's record says only at
// which socket the holder listens (read whole, or not trusted to name anything) and the profile's
// path as the instance was given it. Since no watch hears every change, a later start resolves the
// paths the live instances recorded (each in a process of its own, all at once, bounded: another's
// path may be on a mount that hangs), and an instance whose path reaches the start's folder holds
// the profile as its claim would, whether it answers or not. A start asks at the socket its claim's
// holder names and at those of the instances whose paths reach its folder, and takes the claims
// only when nobody lives to hold them; an instance of the user's that answers comes to the front
// with the start's arguments (InstanceChannel). A start waits a bounded while for a live holder
// that is stopped or busy, then says what was so at the end. A start that cannot make its base, its
// claims with their whole records, or its socket never runs unguarded, and a start that does not
// run leaves nothing it made. The running instance keeps its claims and socket at their names
// (watches, mended at a paced retry), meets another instance that holds one of its claims all the
// same (the later hands over and ends), and at its end removes what it kept.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // profileFolder names the profile (the Library folder); nothing is made in it. Its names are
    // taken now: the folder keeps the name it started with whatever a link makes of it later.
    explicit SingleInstance(const QString& profileFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Holds the profile's folder as it is now (see RuntimeFolder::Hold): called once the profile is
    // made, so that from then on the instance is known by the profile itself, wherever it goes.
    void HoldProfile();

    // True for the first instance, which holds its claims and listens from now on. False when this
    // process should end: it handed over (Refusal is empty), or it may not run (Refusal says why).
    bool Claim(const QStringList& arguments = {});

    // Lets go of the profile for good: the claims, the socket and what this start made of the row
    // (once nothing is kept in it) go. A start that will not run after all does so before its box
    // says why: a later start then runs in its place, rather than hand over to a box.
    void LetGo();

    // Why this start may not run, in words for the user; "" when it may or when it handed over.
    QString Refusal() const { return mRefusal; }

    // What did not go as it should while claiming (a claim taken over, no socket), for the trace
    // once it is open; empty when nothing did.
    QStringList Notes() const { return mNotes; }

    // The socket's path, once claimed (empty on macOS, or where no private runtime folder can be
    // had).
    QString SocketPath() const { return mSocketPath; }

    // The claims' paths in the base of the row: the folder held, and the one the path reaches now
    // when it differs (empty where the socket's path is).
    QStringList ClaimPaths() const;

    // The longest a start waits for a live holder to answer or to let go.
    static constexpr int kWaitMs = 12000;

signals:
    // A later start asked this instance to come to the front; its arguments come along. (Empty
    // when a later instance that met this one handed over.)
    void activationRequested(const QStringList& arguments);
    // Another instance holds this profile and started before this one: this one has let go of its
    // claims and socket and ends (why, for the trace).
    void superseded(const QString& why);

private:
    using Answer = InstanceChannel::Answer;
    // The refusal of a start whose holder cannot be brought forward: Silent, an instance that took
    // the connection but did not answer; Unreached, the user's own tavrin that holds the profile
    // but answers at no socket (stopped, or its socket gone).
    enum class Held { Silent, Unreached, Unknown };
    void Refuse(const QString& holder, Held held);
    // Hands over at the socket of every instance of this profile (Peers): false when one took
    // the arguments or one that lives cannot be brought forward (refused), nothing when none
    // listens; mAskFailure says why the last did not take.
    std::optional<bool> AskPeers(const QStringList& arguments, const QDeadlineTimer& deadline, QString* stranger);
    // The sockets where an instance of this profile listens: the one named by the holder of the
    // claim of the folder its path reaches, in each folder of the row, and those named by the
    // claims of the instances whose paths reach it (mReaching).
    QStringList Peers() const;
    // Whether an instance whose path reaches this start's folder lives (then in mHolder, its claim
    // in mFailed).
    bool HeldByReacher();
    // Takes (or keeps) every claim, then lets go of those no longer the profile's; Held (by the
    // holder in mHolder) or Failed at the first that cannot be had (mFailed).
    InstanceLock::Outcome TakeClaims();
    bool Claimed(const QStringList& arguments);
    // The refusal of a start that cannot make what keeps one instance (number: the system's error).
    bool CannotKeep(const QString& what, const QString& error, int number);
    // Takes the claims, unless a live holder keeps one or an instance whose path reaches the folder
    // lives (then in mHolder); what ended programs of ours left in the row goes once they are taken.
    InstanceLock::Outcome TakeProfile();
    // The claims and the socket in the base.
    void Place(const QString& base);
    bool Listen();
    // Keeps the claims and the socket at their names from now on.
    void Keep();
    // A watch's change mends (not while a failed mend waits for its next try); what it notes is traced.
    template <typename Watch>
    std::unique_ptr<Watch> Heed(std::unique_ptr<Watch> watch, const QString& what);
    // The base watched for the claims at their names now and the socket.
    void WatchBase();
    // One mend: the base made again when it was removed (a private folder of ours elsewhere in the
    // row when it can no longer be had at its name), the claims taken again at their names when
    // they are not the files held, the socket made again when its name no longer leads to the one
    // listened at; another instance that holds a claim now is met.
    void Mend();
    bool SocketAtItsName() const;
    // Stops listening; the socket's name goes only while it leads to the socket listened at.
    void CloseServer();
    // Asks the instance that listens at socket (which holds a claim now) which of the
    // two goes on (InstanceChannel).
    void Meet(const QString& socket);
    // Of two instances met on the profile, the later lets go and ends (superseded); the earlier
    // comes forward.
    void Met(qint64 other, bool later);
    // Tells of a name put back: the first time, then how many since, at most once a minute.
    void NotePutBack(const QString& what);
    void Accept();
    void Heard(QLocalSocket* socket);
    void Note(const QString& text);

    QString mProfile;
    // The name of the socket listened at, beside the claims.
    QByteArray mSocketName;
    // The profile's folder on disk (RuntimeFolder::Hold), and the one its path reaches now.
    QByteArray mIdentity;
    QByteArray mReached;
    // Why the folder the profile's path reaches now is not claimed (judged as a start judges its
    // profile), noted once while it lasts.
    QString mRefused;
    // The claims of the instances whose paths reach this start's folder (ProfileClaims::Reaching).
    QStringList mReaching;
    // The profile's folder, held (RuntimeFolder::Hold).
    int mProfileHold = -1;
    // The claim that could not be had (held, or failed: then why).
    QString mFailed;
    QString mLockFailure;
    int mLockErrno = 0;
    // Why the socket could not be made.
    QString mListenError;
    int mListenErrno = 0;
    // What this start made of the row: the base.
    QString mMadeBase;
    // Who holds a claim, when one is held.
    QString mHolder;
    // The shared lock on the base.
    int mBaseHold = -1;
    // The base of the row, which holds the claims and the socket.
    QString mBase;
    QString mSocketPath;
    // Why the hand-over did not happen.
    QString mAskFailure;
    QString mRefusal;
    QStringList mNotes;
    ProfileClaims mClaims;
    QLocalServer* mServer = nullptr;
    // The socket listened at, by its identity at its name.
    quint64 mSocketDevice = 0;
    quint64 mSocketInode = 0;
    std::unique_ptr<StateWatch> mWatch;  // the base: the claims and the socket
    QStringList mWatchedClaims;
    std::unique_ptr<PathWatch> mProfileWatch;  // each folder the profile's path goes through, and mounts
    std::unique_ptr<RetryPace> mPace;
    QString mBlocked;  // why the names cannot be kept, noted once while it lasts
    qint64 mPutBack = 0;
    qint64 mPutBackNotedAt = 0;
    // The meeting with another instance under way.
    QPointer<QLocalSocket> mMeeting;
    // Let go (stepped aside for an earlier instance, or a start that will not run): nothing is
    // kept any more.
    bool mEnded = false;
};

} // namespace tavrin::platform
