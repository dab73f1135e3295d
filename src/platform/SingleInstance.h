#pragma once

#include "platform/InstanceChannel.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace tavrin::platform {

class InstanceLock;
class RetryPace;
class StateWatch;

// One running application per user profile. On macOS the system gives an application one instance
// and hands a second start to the first, so every start is the first there. Elsewhere the first
// start holds a lock in the profile's Library folder and listens on a local socket beside it (or, when
// that path is too long for a socket, in a private runtime folder under a name made from the
// profile: the session's, else one of ours in the temporary folder, else in /tmp), which the lock
// names; a later start asks there first (whatever became of the lock: a live instance answers even
// when its lock was removed), else after the lock, for the first instance to come to the front
// (handing over its arguments, InstanceChannel), and ends once it has answered. Neither the lock
// nor the socket is made in a folder that is not ours alone, at a start or at a mend. A lock that
// a live holder of ours keeps is never taken, whatever its mode or owner (another user's process
// holds nothing of ours: its lock is replaced, and the start's notes say so, as is one that only
// processes of ours holding nothing keep listed). A start waits a bounded while for a live holder
// (one that is stopped or busy, or a copy of the lock naming its taker, alive and running this
// program), judging it again all the while: the moment it answers, the start hands over; the
// moment it is gone or the lock free, the start takes the lock. One that still cannot be reached
// at the end (hung, or not visible from here) ends the later start with a word for the user that
// says what was so at the end, never with two instances on one profile; so does a holder of the
// superuser's, named. Either end of the socket deals only with a process of its own user.
// The first instance keeps its lock and its socket at their names, as the keeper keeps its own
// (KeptFolder): the Library removed whole is made again, and a name removed, replaced, or put
// back from a copy (a restore of the profile: the copy of the lock is locked by nobody, the copy
// of the socket is dead) is taken again, on a watch of their folders with a slow look beneath
// where the watch cannot be set. A later start meanwhile meets a free lock whose record names its
// taker: it asks that taker where it listens until it has put its names back, and never takes
// the lock from it. Should another instance hold the profile all the same (it started while this
// one was stopped), the two meet, and the later hands over to the other and ends.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // profileFolder names the profile (the Library folder) and holds the lock; runtimeFolder is where
    // the socket lives when its path beside the lock is too long (default: $XDG_RUNTIME_DIR, else a
    // private folder in the temporary folder, else in /tmp).
    explicit SingleInstance(const QString& profileFolder, const QString& runtimeFolder = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first instance, which listens from now on, and when no lock can be made at all
    // (the profile cannot be written): then nothing is enforced. False when this process should
    // end: the first instance has come forward with these arguments (Refusal is empty), or it
    // cannot be, or the profile's folder is not ours alone (Refusal says so, for the user).
    bool Claim(const QStringList& arguments = {});

    // Why this start may not run, in words for the user; "" when it may or when it handed over.
    QString Refusal() const { return mRefusal; }

    // What did not go as it should while claiming (a lock taken over, no socket), for the trace
    // once it is open; empty when nothing did.
    QStringList Notes() const { return mNotes; }

    // The socket's path (empty on macOS).
    QString SocketPath() const { return mSocketPath; }

    // The longest a start waits for a live holder to answer or to let go.
    static constexpr int kWaitMs = 12000;

signals:
    // A later start asked this instance to come to the front; its arguments come along. (Empty
    // when a later instance that met this one handed over.)
    void activationRequested(const QStringList& arguments);
    // Another instance holds this profile and started before this one: this one has let go of its
    // lock and socket and ends (why, for the trace).
    void superseded(const QString& why);

private:
    using Answer = InstanceChannel::Answer;
    // One hand-over at the socket; mAskFailure says why it did not take, mAnswerer who listens.
    Answer AskAt(const QString& at, const QStringList& arguments, const QDeadlineTimer& deadline);
    void Refuse(const QString& holder);
    bool Listen();
    // Keeps the lock and the socket at their names from now on.
    void Keep();
    std::unique_ptr<StateWatch> MakeWatch(const QString& folder, const QList<QByteArray>& names);
    // One mend: the profile's folder made again when removed, the lock taken again at its name
    // when it is not the file held, the socket made again when its name no longer leads to the
    // one listened at; another instance that holds the lock now is met.
    void Mend();
    // The socket made again, in a private folder; why it cannot be ("" when it is).
    QString ListenAgain();
    bool SocketAtItsName() const;
    // Stops listening; the socket's name goes only while it leads to the socket listened at.
    void CloseServer();
    // Asks the instance that holds the lock now which of the two goes on (InstanceChannel).
    void Meet();
    void MeetAnswered(qint64 other, const QByteArray& word);
    // Let go of the lock and the socket: another instance, started before, holds the profile.
    void StepAside(const QString& why);
    // Tells of a name put back: the first time, then how many since, at most once a minute.
    void NotePutBack(const QString& what);
    void Accept();
    void Heard(QLocalSocket* socket);
    void Note(const QString& text);

    QString mProfileFolder;
    QString mRuntimeFolder;
    QString mLockPath;
    QString mSocketPath;
    // Whether the socket lives beside the lock, in the profile's folder.
    bool mBeside = false;
    // Why the hand-over did not happen.
    QString mAskFailure;
    qint64 mAnswerer = 0;
    // The socket's folder of a random name that this start made, removed when it ends.
    QString mMadeFolder;
    QString mRefusal;
    QStringList mNotes;
    std::unique_ptr<InstanceLock> mLock;
    QLocalServer* mServer = nullptr;
    // The socket listened at, by its identity at its name.
    quint64 mSocketDevice = 0;
    quint64 mSocketInode = 0;
    std::unique_ptr<StateWatch> mWatch;        // the profile: the lock (and the socket beside it)
    std::unique_ptr<StateWatch> mSocketWatch;  // the socket's folder, when it is another
    std::unique_ptr<RetryPace> mPace;
    QString mBlocked;  // why the names cannot be kept, noted once while it lasts
    qint64 mPutBack = 0;
    qint64 mPutBackNotedAt = 0;
    // The meeting with another instance under way.
    QPointer<QLocalSocket> mMeeting;
    // Stepped aside for an earlier instance: nothing is kept any more.
    bool mEnded = false;
};

} // namespace tavrin::platform
