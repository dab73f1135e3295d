#pragma once

#include "platform/Volumes.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <memory>

namespace tavrin {

class Folder;
class MinDiskFree;

// One volume that holds synchronised folders. The disk-status poller writes its two sizes; every
// folder on the volume shares the one record.
class Drive {
public:
    Drive() = default;
    explicit Drive(const platform::VolumeInfo& volume);
    virtual ~Drive() = default;

    qint64 bytesUsed() const { return totalSize - bytesFree; }
    // Not-a-number (or infinite) while the total size is 0.
    double percentFree() const;
    double percentUsed() const;

    // True when the free space has reached the threshold (equality included). Units compare
    // without regard to case, byte units are decimal; an unknown unit gives false.
    bool MinDiskExceeded(const MinDiskFree& threshold) const;


    qint64 bytesFree = 0;
    QList<std::shared_ptr<Folder>> folders; // kept for callers; nothing fills it
    QString name;
    QString path;
    qint64 totalSize = 0;
};

} // namespace tavrin
