#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;

namespace tavrin::platform {

class InstanceLock;
class RetryPace;
class StateWatch;

// One running application per user profile. On macOS the system gives an application one instance
// and hands a second start to the first, so every start is the first there. Elsewhere the first
// start holds a lock in the profile's Library folder and listens on a local socket beside it (or, when
// that path is too long for a socket, in a private runtime folder under a name made from the
// profile), which the lock names; a later start asks there first (whatever became of the lock: a live
// instance answers even when its lock was removed), else after the lock, for the first instance
// to come to the front (handing over its arguments), and ends once it has answered. Neither the lock nor the
// socket is made in a folder that is not ours alone. A lock that a live holder of ours keeps is
// never taken, whatever its mode or owner (another user's process holds nothing of ours: its
// lock is replaced, and the start's notes say so, as is one that only processes of ours holding
// nothing keep listed); a holder that cannot be reached (hung, or one not visible from here)
// ends the later start with a word for the user, never
// with two instances on one profile; so does a holder of the superuser's, named. Either end of the socket deals only with a process of its own
// user.
// The first instance keeps its lock and its socket at their names, as the keeper keeps its own:
// a name removed, replaced, or put back from a copy (a restore of the profile: the copy of the
// lock is locked by nobody, the copy of the socket is dead) is taken again, on a watch of their
// folders with a slow look beneath where the watch cannot be set. A later start meanwhile meets a
// free lock whose record names its taker, alive and ours: it asks that taker where it listens
// until it has put its names back, and never takes the lock from it.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // profileFolder names the profile (the Library folder) and holds the lock; runtimeFolder is where
    // the socket lives when its path beside the lock is too long (default: $XDG_RUNTIME_DIR, else a
    // private folder in the temporary folder).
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

signals:
    // A later start asked this instance to come to the front; its arguments come along.
    void activationRequested(const QStringList& arguments);

private:
    enum class Answer { Taken, Silent, Nobody, Stranger };
    // True when the first instance has taken the arguments; else mAskFailure says why not. A
    // holder that let go of its lock's name is asked until it has put it back.
    bool AskFirstInstance(const QStringList& arguments, bool holderLetGo);
    // One hand-over at the socket; mAskFailure says why it did not take, mAnswerer who listens.
    Answer AskAt(const QString& at, const QStringList& arguments);
    void Refuse(const QString& holder);
    bool Listen();
    // Keeps the lock and the socket at their names from now on.
    void Keep();
    // One mend: the lock taken again at its name when it is not the file held, the socket made
    // again when its name no longer leads to the one listened at.
    void Mend();
    bool SocketAtItsName() const;
    // Tells of a name put back: the first time, then how many since, at most once a minute.
    void NotePutBack(const QString& what);
    void Accept();
    void Note(const QString& text);

    QString mProfileFolder;
    QString mLockPath;
    QString mSocketPath;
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
};

} // namespace tavrin::platform
