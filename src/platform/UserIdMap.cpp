#include "platform/UserIdMap.h"

#include <QFile>
#include <QList>

#include <array>

#include <unistd.h>

namespace tavrin::platform {

namespace {

// The kernel's own default, where its setting cannot be read.
constexpr qint64 kDefaultOverflowId = 65534;
// One more than the highest id: (uid_t)-1 is no id.
constexpr qulonglong kEveryId = 4294967295ULL;

qint64 overflowId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/overflowuid"));
    if (!file.open(QIODevice::ReadOnly))
        return kDefaultOverflowId;
    bool ok = false;
    const qint64 id = file.readAll().trimmed().toLongLong(&ok);
    return ok ? id : kDefaultOverflowId;
}

// How the map takes id: whether it gives it a line of its own, and whether it leaves no id
// unmapped, so that no other user reads as id too. Neither when the map cannot be read.
struct Mapping {
    bool own = false;
    bool every = false;
};
Mapping mappingOf(qint64 id)
{
    Mapping mapping;
    QFile file(QStringLiteral("/proc/self/uid_map"));
    if (!file.open(QIODevice::ReadOnly))
        return mapping;
    qulonglong mapped = 0;
    // "first-inside first-outside count" a line
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        const qulonglong first = fields.at(0).toULongLong();
        const qulonglong count = fields.at(2).toULongLong();
        mapping.own = mapping.own || (qulonglong(id) >= first && qulonglong(id) - first < count);
        mapped += count;
    }
    mapping.every = mapped >= kEveryId;
    return mapping;
}

} // namespace

bool UserIdMap::IdIsOwn(QString* why)
{
    // A namespace's map is written once and a process's ids stay: asked on every connection, read
    // again only in another user namespace (one a test's child entered).
    static std::array<char, 64> seenIn{};
    static qint64 overflow = 0;
    static bool own = true;
    static bool mappedThere = false;
    std::array<char, 64> in{};
    if (::readlink("/proc/self/ns/user", in.data(), in.size() - 1) <= 0 || in != seenIn) {
        seenIn = in;
        overflow = overflowId();
        const qint64 id = qint64(::getuid());
        // The kernel gives the overflow id to whatever it cannot map: any other id is this user's.
        const Mapping mapping = id == overflow ? mappingOf(id) : Mapping{};
        own = id != overflow || (mapping.own && mapping.every);
        mappedThere = mapping.own;
    }
    // Mapped there or not, the user reads as every user the namespace does not map.
    if (!own && why)
        *why = (mappedThere ? QStringLiteral("this start runs in a user namespace that maps its user to user id %1, the id it also "
                                             "gives every user it does not map")
                            : QStringLiteral("this start runs in a user namespace that gives its user no id of its own (there the "
                                             "user is user id %1, as is every user the namespace does not map)"))
                   .arg(overflow);
    return own;
}

} // namespace tavrin::platform
