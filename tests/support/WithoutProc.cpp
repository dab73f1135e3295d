/*
 * Hides /proc from a piece of test code by mounting an empty tmpfs over it in a new mount
 * namespace. ForkedPiece gets the set-up and the piece; the set-up answers with a reason for
 * refusing, or with nothing when it succeeded.
 */
#include "support/WithoutProc.h"

#include "support/ForkedPiece.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool write(const char* path, const QByteArray& bytes)
{
    QFile file(QString::fromLatin1(path));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QByteArray WithoutProc::Run(const std::function<QByteArray()>& piece, QString* refusal)
{
    // Read before unshare: in a new user namespace without a map these calls no longer give the
    // outer ids.
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    // Only what the child can do alone.
    const auto setUp = [uid, gid]() -> QByteArray {
        if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "no mount namespace can be made here (unshare refused)";
        if (uid != 0) {
            // Maps root inside to the caller outside: uid 1000 gives "0 1000 1".
            const QByteArray users = "0 " + QByteArray::number(uid) + " 1";
            const QByteArray groups = "0 " + QByteArray::number(gid) + " 1";
            if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", users) || !write("/proc/self/gid_map", groups))
                return "no user namespace can be made here";
        }
        // Made private first, so the mount over /proc does not spread to the parent namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || ::mount("tmpfs", "/proc", "tmpfs", 0, "size=4k") != 0)
            return "no empty folder can be mounted at /proc here";
        if (::access("/proc/self", F_OK) == 0)
            return "/proc is still there";
        return {};
    };
    return ForkedPiece::Run(setUp, piece, refusal);
}
