/*
 * Serves kernel FUSE requests for a root with two fixed entries and keeps the contents of log in
 * mText, which writes change and reads copy from. Requests come in through Answer(), which looks
 * at mStalled first, then holds mGuard for the rest of the call and replies by opcode. Once
 * mStalled is set a request is dropped without a reply, so whoever made it goes on waiting.
 */
#include "support/StallingMount.h"

#include <cerrno>
#include <cstring>

#include <linux/fuse.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The file's node, and the folder's.
constexpr quint64 kLog = 2;
constexpr quint64 kHome = 3;
} // namespace

StallingMount::StallingMount(const QString& folder)
    : FuseMount(folder)
{
    // Done in the body, when mGuard and mText exist and a virtual call reaches this class's
    // Answer().
    Mount();
}

StallingMount::~StallingMount()
{
    // The members Answer() uses are destroyed right after this body, so the connection has to end
    // here.
    Abort();
}

void StallingMount::Answer(const fuse_in_header& request, const QByteArray& body)
{
    if (mStalled)
        return;
    const std::lock_guard<std::mutex> hold(mGuard);
    const auto attrOf = [this](quint64 node) {
        fuse_attr attr{};
        attr.ino = node;
        attr.mode = node == kLog ? S_IFREG | 0600 : S_IFDIR | 0700;
        attr.nlink = node == kLog ? 1 : 2;
        attr.size = node == kLog ? quint64(mText.size()) : 0;
        attr.uid = ::geteuid();
        attr.gid = ::getegid();
        return attr;
    };
    const bool known = request.nodeid == FUSE_ROOT_ID || request.nodeid == kLog || request.nodeid == kHome;
    const fuse_attr attr = attrOf(request.nodeid);
    switch (request.opcode) {
    case FUSE_LOOKUP: {
        const QByteArray name = body.left(body.indexOf('\0'));
        const quint64 node = name == "log" ? kLog : name == "home" ? kHome : 0;
        if (request.nodeid != FUSE_ROOT_ID || node == 0)
            return Reply(request, nullptr, 0, ENOENT);
        // The validity times stay zero, so the kernel asks again at the next look.
        fuse_entry_out entry{};
        entry.nodeid = node;
        entry.generation = 1;
        entry.attr = attrOf(node);
        return Reply(request, entry);
    }
    case FUSE_GETATTR:
    case FUSE_SETATTR: {
        fuse_attr_out out{};
        out.attr = attr;
        return known ? Reply(request, out) : Reply(request, nullptr, 0, ENOENT);
    }
    case FUSE_OPEN:
    case FUSE_OPENDIR: {
        fuse_open_out out{};
        // Direct I/O keeps the page cache out of reads and writes; no-flush spares close() a
        // request that a stalled server would leave unanswered.
        out.open_flags = request.opcode == FUSE_OPEN ? FOPEN_DIRECT_IO | FOPEN_NOFLUSH : 0;
        return known ? Reply(request, out) : Reply(request, nullptr, 0, ENOENT);
    }
    case FUSE_WRITE: {
        fuse_write_in in{};
        std::memcpy(&in, body.constData(), qMin(sizeof in, size_t(body.size())));
        const QByteArray data = body.mid(sizeof in, in.size);
        // A write past the end fills the gap with zero bytes: "xy" at offset 5 of "abc" gives
        // "abc", two zeros, "xy".
        if (qsizetype(in.offset) > mText.size())
            mText.resize(qsizetype(in.offset), '\0');
        mText = mText.left(qsizetype(in.offset)) + data + mText.mid(qsizetype(in.offset) + data.size());
        fuse_write_out out{};
        out.size = uint32_t(data.size());
        return Reply(request, out);
    }
    case FUSE_READ: {
        fuse_read_in in{};
        std::memcpy(&in, body.constData(), qMin(sizeof in, size_t(body.size())));
        const QByteArray data = mText.mid(qsizetype(in.offset), qsizetype(in.size));
        return Reply(request, data.constData(), size_t(data.size()));
    }
    case FUSE_FLUSH:
    case FUSE_FSYNC:
    case FUSE_RELEASE:
    case FUSE_RELEASEDIR:
        return Reply(request, nullptr, 0);
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        return;
    default:
        return Reply(request, nullptr, 0, ENOSYS);
    }
}
