#pragma once

#include <QList>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace tavrin::platform {

// Who keeps a lock on a file, from the kernel's list of locks (/proc/locks): a lock's holder is
// known there even when its file cannot be opened or read.
class LockHolders {
public:
    // The processes holding a lock on the file (a waiter is no holder; 0 for a holder not visible
    // from here); nothing when the list cannot be read.
    static std::optional<QList<qint64>> Of(dev_t device, ino_t inode);
    // The same for the file at path; nothing also when the file is not there.
    static std::optional<QList<qint64>> Of(const QString& path);
};

} // namespace tavrin::platform
