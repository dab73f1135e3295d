#include "platform/Volumes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/statvfs.h>

namespace tavrin::platform {

namespace {

Volumes::Resolver& TestResolver()
{
    static Volumes::Resolver resolver;
    return resolver;
}

// The nearest existing folder at or above the path, or empty.
QString ExistingProbe(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString probe = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).path();
        if (parent == probe)
            return QString();
        probe = parent;
    }
    return probe;
}

// The mount table, read at most once every two seconds: reading it per folder made a large
// configuration take far too long to load.
const QList<QStorageInfo>& CachedVolumes()
{
    static QList<QStorageInfo> volumes;
    static QElapsedTimer age;
    if (!age.isValid() || age.elapsed() > 2000) {
        volumes = QStorageInfo::mountedVolumes();
        age.start();
    }
    return volumes;
}

// The mounted volume whose root is the longest whole-component prefix of the folder.
std::optional<QStorageInfo> CachedStorageOf(const QString& probe)
{
    const QStorageInfo* best = nullptr;
    for (const QStorageInfo& volume : CachedVolumes()) {
        const QString root = volume.rootPath();
        const bool inside = root == QLatin1String("/")
                            || (probe.startsWith(root)
                                && (probe.size() == root.size() || root.endsWith(QLatin1Char('/'))
                                    || probe.at(root.size()) == QLatin1Char('/')));
        if (inside && (!best || root.size() > best->rootPath().size()))
            best = &volume;
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<QStorageInfo> StorageOf(const QString& path)
{
    const QString probe = ExistingProbe(path);
    if (probe.isEmpty())
        return std::nullopt;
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
    if (path.isEmpty())
        return std::nullopt;
    // The mount table answers from the path's text, without asking the disk: every mount root
    // exists, so a folder not made yet lies on the same volume as its nearest existing parent.
    // Probing the disk per folder made a large configuration slow to load.
    auto storage = CachedStorageOf(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!storage)
        storage = StorageOf(path);
    if (!storage)
        return std::nullopt;
    return VolumeInfo{QDir::toNativeSeparators(storage->rootPath()), DisplayName(storage->rootPath(), storage->name())};
}

QString Volumes::DisplayName(const QString& rootPath, const QString& label)
{
#ifdef Q_OS_MACOS
    // The system labels every volume, the start-up disk included.
    return label.isEmpty() ? rootPath : label;
#else
    // Names as the desktop's file managers show them: the label, else a word for the system's
    // own volumes, else the folder the volume is mounted on.
    if (!label.isEmpty())
        return label;
    const QString root = QDir::cleanPath(rootPath);
    if (root == QLatin1String("/"))
        return QStringLiteral("File System");
    if (root == QDir::cleanPath(QDir::homePath()) || root == QLatin1String("/home"))
        return QStringLiteral("Home");
    const QString name = QFileInfo(root).fileName();
    return name.isEmpty() ? root : name;
#endif
}

std::optional<Volumes::Sizes> Volumes::SizesOf(const QString& path)
{
    // Asked every few seconds for every folder: one statvfs, not the whole mount table that a
    // QStorageInfo reads, gives the same two figures.
    const QString probe = ExistingProbe(path);
    if (probe.isEmpty())
        return std::nullopt;
    struct statvfs figures {};
    if (::statvfs(QFile::encodeName(probe).constData(), &figures) != 0)
        return std::nullopt;
    const qint64 unit = qint64(figures.f_frsize ? figures.f_frsize : figures.f_bsize);
    return Sizes{qint64(figures.f_blocks) * unit, qint64(figures.f_bavail) * unit};
}

void Volumes::SetResolverForTests(Resolver resolver)
{
    TestResolver() = std::move(resolver);
}

} // namespace tavrin::platform
