/*
 * Answers the kernel's requests for a folder that holds a single symbolic link. Point changes the
 * target and the link's node together under the mutex that Answer also takes, so a request sees
 * the old pair or the new one, never a mix.
 */
#include "support/LinkMount.h"

#include <cerrno>

#include <linux/fuse.h>
#include <sys/stat.h>

LinkMount::LinkMount(const QString& folder, const QByteArray& name, const QByteArray& target)
    : FuseMount(folder)
    , mName(name)
    , mTarget(target)
{
    // Mounted only here, once the members Answer reads are set.
    Mount();
}

LinkMount::~LinkMount()
{
    // Must come before the members go: Answer uses the mutex, name and target.
    Abort();
}

void LinkMount::Point(const QByteArray& target)
{
    const std::lock_guard<std::mutex> hold(mGuard);
    mTarget = target;
    // After 2 becomes 3, a request for node 2 gets ENOENT.
    ++mNode;
}

void LinkMount::Answer(const fuse_in_header& request, const QByteArray& body)
{
    const std::lock_guard<std::mutex> hold(mGuard);
    // Nothing is kept: every look-up and every attribute is asked for again.
    fuse_attr attr{};
    attr.ino = request.nodeid == FUSE_ROOT_ID ? FUSE_ROOT_ID : mNode;
    attr.mode = request.nodeid == FUSE_ROOT_ID ? S_IFDIR | 0755 : S_IFLNK | 0777;
    attr.nlink = request.nodeid == FUSE_ROOT_ID ? 2 : 1;
    attr.size = request.nodeid == FUSE_ROOT_ID ? 0 : quint64(mTarget.size());
    const bool ours = request.nodeid == FUSE_ROOT_ID || request.nodeid == mNode;
    switch (request.opcode) {
    case FUSE_GETATTR: {
        fuse_attr_out out{};
        out.attr = attr;
        ours ? Reply(request, out) : Reply(request, nullptr, 0, ENOENT);
        break;
    }
    case FUSE_LOOKUP: {
        if (request.nodeid != FUSE_ROOT_ID || body.left(body.indexOf('\0')) != mName)
            return Reply(request, nullptr, 0, ENOENT);
        // Zeroed, so both validity times stay 0 and the kernel's copy expires at once.
        fuse_entry_out entry{};
        entry.nodeid = mNode;
        entry.generation = 1;
        // attr was filled for the root, the node asked about here, so the link's values replace
        // it.
        attr.ino = mNode;
        attr.mode = S_IFLNK | 0777;
        attr.nlink = 1;
        attr.size = quint64(mTarget.size());
        entry.attr = attr;
        Reply(request, entry);
        break;
    }
    case FUSE_READLINK:
        request.nodeid == mNode ? Reply(request, mTarget.constData(), size_t(mTarget.size())) : Reply(request, nullptr, 0, ENOENT);
        break;
    // The protocol expects no reply to these.
    case FUSE_FORGET:
    case FUSE_BATCH_FORGET:
    case FUSE_INTERRUPT:
        break;
    default:
        Reply(request, nullptr, 0, ENOSYS);
    }
}
