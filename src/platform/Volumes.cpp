#include "platform/Volumes.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace tavrin::platform {

namespace {

Volumes::Resolver& TestResolver()
{
    static Volumes::Resolver resolver;
    return resolver;
}

std::optional<QStorageInfo> StorageOf(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Walk up to the nearest existing folder.
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return std::nullopt;
        probe = parent;
    }
    QStorageInfo storage(probe);
    if (!storage.isValid())
        return std::nullopt;
    return storage;
}

} // namespace

std::optional<VolumeInfo> Volumes::VolumeOf(const QString& path)
{
    if (TestResolver())
        return TestResolver()(path);
    const auto storage = StorageOf(path);
    if (!storage)
        return std::nullopt;
    return VolumeInfo{QDir::toNativeSeparators(storage->rootPath()), storage->displayName()};
}

std::optional<qint64> Volumes::TotalBytes(const QString& path)
{
    const auto storage = StorageOf(path);
    return storage ? std::optional<qint64>(storage->bytesTotal()) : std::nullopt;
}

std::optional<qint64> Volumes::FreeBytes(const QString& path)
{
    const auto storage = StorageOf(path);
    return storage ? std::optional<qint64>(storage->bytesAvailable()) : std::nullopt;
}

void Volumes::SetResolverForTests(Resolver resolver)
{
    TestResolver() = std::move(resolver);
}

} // namespace tavrin::platform
