#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLockFile;

namespace tavrin::platform {

// One running application per user profile. On macOS the system gives an application one instance
// and hands a second start to the first, so every start is the first there. Elsewhere the first
// start holds a lock in the profile's Library folder and listens on a local socket beside it (or, when
// that path is too long for a socket, in a private runtime folder under a name made from the
// profile), which the lock names; a later start finds them, asks the first instance to come to the
// front (handing over its arguments) and ends once it has answered. A lock whose holder cannot be
// read, has ended or is no longer this program is taken over, whoever it belongs to and whatever
// stands in its place (the profile's folder is ours); a first instance that does not answer leaves
// the later start running on by itself (both say why in Notes).
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // profileFolder names the profile (the Library folder) and holds the lock; runtimeFolder is where
    // the socket lives when its path beside the lock is too long (default: $XDG_RUNTIME_DIR, else a
    // private folder in the temporary folder).
    explicit SingleInstance(const QString& profileFolder, const QString& runtimeFolder = {},
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // True for the first instance, which listens from now on. False for a later one: the first has
    // come forward with these arguments, and this process should end. True also when no lock can
    // be made at all (the profile cannot be written) or the first instance does not answer: then
    // nothing is enforced.
    bool Claim(const QStringList& arguments = {});

    // What did not go as it should while claiming (a lock taken over, no answer, no socket), for
    // the trace once it is open; empty when nothing did.
    QStringList Notes() const { return mNotes; }

    // The socket's path (empty on macOS).
    QString SocketPath() const { return mSocketPath; }

signals:
    // A later start asked this instance to come to the front; its arguments come along.
    void activationRequested(const QStringList& arguments);

private:
    enum class Clearing { Done, Held, Failed };

    // True when the first instance has taken the arguments.
    bool AskFirstInstance(const QStringList& arguments);
    bool Listen();
    // The lock's holder cannot be read, has ended, or its process number now runs another program.
    bool HolderIsGone();
    // Takes away a lock whose holder is gone; Held when a live holder keeps it locked after all.
    Clearing ClearLeftLock();
    // Adds the socket's path to the lock this instance holds.
    void NameSocketInLock();
    void Note(const QString& text);

    QString mLockPath;
    QString mSocketPath;
    // Where the hand-over was last tried.
    QString mAskedAt;
    // The socket's folder of a random name that this start made, removed when it ends.
    QString mMadeFolder;
    QString mLockHolder;
    QStringList mNotes;
    std::unique_ptr<QLockFile> mLock;
    QLocalServer* mServer = nullptr;
};

} // namespace tavrin::platform
