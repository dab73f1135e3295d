/*
 * Answers a request for the root folder's attributes, if told to, and leaves the others waiting.
 */
#include "support/HungMount.h"

#include <linux/fuse.h>
#include <sys/stat.h>

HungMount::HungMount(const QString& folder, bool rootAnswers)
    : FuseMount(folder)
    , mRootAnswers(rootAnswers)
{
    // Last, because the serving thread may call Answer, which reads mRootAnswers, at once.
    Mount();
}

HungMount::~HungMount()
{
    Abort();
}

void HungMount::Answer(const fuse_in_header& request, const QByteArray&)
{
    if (request.opcode == FUSE_GETATTR && request.nodeid == FUSE_ROOT_ID && mRootAnswers) {
        fuse_attr_out attr{};
        // In seconds: the kernel may keep these attributes for an hour.
        attr.attr_valid = 3600;
        attr.attr.ino = FUSE_ROOT_ID;
        attr.attr.mode = S_IFDIR | 0755;
        attr.attr.nlink = 2;
        Reply(request, attr);
    }
    // Every other request (a look-up above all) is read and never answered.
}
