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

// Whether the map gives id a line of its own and leaves no id unmapped, so that no other user
// reads as id too. False when the map cannot be read.
bool mapsEveryIdAndThisOne(qint64 id)
{
    QFile file(QStringLiteral("/proc/self/uid_map"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qulonglong mapped = 0;
    bool own = false;
    // "first-inside first-outside count" a line
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 3)
            continue;
        const qulonglong first = fields.at(0).toULongLong();
        const qulonglong count = fields.at(2).toULongLong();
        own = own || (qulonglong(id) >= first && qulonglong(id) - first < count);
        mapped += count;
    }
    return own && mapped >= kEveryId;
}

} // namespace

bool UserIdMap::IdIsOwn(QString* why)
{
    // A namespace's map is written once and a process's ids stay: asked on every connection, read
    // again only in another user namespace (one a test's child entered).
    static std::array<char, 64> seenIn{};
    static qint64 overflow = 0;
    static bool own = true;
    std::array<char, 64> in{};
    if (::readlink("/proc/self/ns/user", in.data(), in.size() - 1) <= 0 || in != seenIn) {
        seenIn = in;
        overflow = overflowId();
        const qint64 id = qint64(::getuid());
        // The kernel gives the overflow id to whatever it cannot map: any other id is this user's.
        own = id != overflow || mapsEveryIdAndThisOne(id);
    }
    if (!own && why)
        *why = QStringLiteral("this start runs in a user namespace that gives its user no id of its own (there the user is "
                              "user id %1, as is every user the namespace does not map)")
                   .arg(overflow);
    return own;
}

} // namespace tavrin::platform
