#pragma once

#include "single/InstanceLock.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace tavrin::platform {

// Which instance holds a profile: a lock the kernel holds for each folder on disk the profile is (a
// claim), named from that folder's identity (RuntimeFolder::Hold) in the base of the user's row, so
// any start computes it from the folder its own path reaches, whatever path it came by. A claim's
// record says who holds it, then the socket its holder listens at (beside the claim), then the
// profile's path as its holder was given it: a start resolves that path itself, and so finds the holder
// whose path reaches its folder after a change no watch of the holder's heard, whether the holder
// answers or not. A record that is not whole names nothing.
class ProfileClaims {
public:
    // socketName: the name of the socket the holder listens at, in the base beside its claims (see
    // SocketName); profile: the profile's path as given.
    ProfileClaims(const QByteArray& socketName, const QString& profile);

    // A name for an instance's socket, of its own: a socket is found from a claim's record only,
    // never from a name another instance could compute too.
    static QByteArray SocketName();

    // The claim of the folder identity names, in base.
    static QString PathOf(const QString& base, const QByteArray& identity);
    // The claims of a profile in base: of the folder held, and of the one reached by its path now
    // when that differs.
    static QStringList PathsOf(const QString& base, const QByteArray& held, const QByteArray& reached);
    // The socket the holder of the claim at path listens at, as its record names it; "" when the
    // record is not whole.
    static QString SocketOf(const QString& path);
    // The claims in the rows whose recorded path reaches the folder of that identity now (looked at
    // by PathLooks, all at once within boundMs), but the claim of that folder itself.
    static QStringList Reaching(const QStringList& rows, const QByteArray& identity, int boundMs);

    // Removes the claims in base that nobody holds, and the sockets that no claim held names:
    // what instances that ended without their clean-up left. Called by a start that holds its own.
    static void ClearLeftBehind(const QString& base);

    // Takes (or keeps) the claims at paths, then lets go of those held at other paths. Held or
    // Failed at the first that cannot be had: At() names it, Holder() and HolderSocket() who holds
    // it and where it listens, Error() and ErrorNumber() why it failed. notes: what was left there.
    InstanceLock::Outcome Take(const QStringList& paths, QStringList* notes);
    // Lets go of every claim.
    void Clear() { mClaims.clear(); }

    QString At() const { return mAt; }
    QString Holder() const { return mHolder; }
    QString HolderSocket() const { return mHolderSocket; }
    QString Error() const { return mError; }
    int ErrorNumber() const { return mErrno; }

private:
    QByteArray mLine;
    std::vector<std::unique_ptr<InstanceLock>> mClaims;
    QString mAt;
    QString mHolder;
    QString mHolderSocket;
    QString mError;
    int mErrno = 0;
};

} // namespace tavrin::platform
