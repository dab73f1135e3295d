#pragma once

#include "support/FuseMount.h"

#include <QByteArray>

#include <mutex>

// A file system mounted at a folder that holds one link, name, whose target its server changes
// (Point) with no notice to anyone: as a network or FUSE file system changed by its server or
// beneath the view, no watch on this machine hears it. The kernel keeps nothing of it: every walk
// through the link asks the server again.
class LinkMount : public FuseMount {
public:
    LinkMount(const QString& folder, const QByteArray& name, const QByteArray& target);
    ~LinkMount() override;

    void Point(const QByteArray& target);

private:
    void Answer(const fuse_in_header& request, const QByteArray& body) override;

    const QByteArray mName;
    std::mutex mGuard;
    QByteArray mTarget;
    // The link's node: another for each target, so what the kernel looked up before is looked up again.
    quint64 mNode = 2;
};
