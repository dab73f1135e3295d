#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

namespace tavrin::platform {

// The volume (mounted file system) that holds a path.
struct VolumeInfo {
    QString rootPath; // native path of the volume's root folder
    QString name;     // the volume's display name (DisplayName)
};

// Volume figures: which volume holds a path from the mount table (QStorageInfo, read at most every
// two seconds), its sizes from one statvfs call. A path that does not exist yet is answered for its
// nearest existing parent, so a folder that is about to be made still finds its volume.
class Volumes {
public:
    static std::optional<VolumeInfo> VolumeOf(const QString& path);
    // Total and free bytes of the volume that holds the path, from one look at it; nullopt when
    // it cannot be read.
    struct Sizes {
        qint64 totalBytes = 0;
        qint64 freeBytes = 0;
    };
    static std::optional<Sizes> SizesOf(const QString& path);
    // The name a user knows the volume by, from its mount root and its label (may be empty).
    static QString DisplayName(const QString& rootPath, const QString& label);

    // Tests answer VolumeOf themselves (e.g. to put two folders on two volumes); nullptr restores.
    using Resolver = std::function<std::optional<VolumeInfo>(const QString& path)>;
    static void SetResolverForTests(Resolver resolver);
};

} // namespace tavrin::platform
