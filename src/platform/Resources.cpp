/*
 * Locates the resources folder on each call, an override winning over the executable's own folder,
 * and joins names to it in native form.
 */
#include "platform/Resources.h"

#include <QCoreApplication>
#include <QDir>

namespace tavrin::platform {

namespace {
QString& folderOverride()
{
    static QString path;
    return path;
}
} // namespace

QString Resources::Folder()
{
    if (!folderOverride().isEmpty())
        return folderOverride();
    const QDir exeDir(QCoreApplication::applicationDirPath());
#ifdef Q_OS_MACOS
    // Inside a bundle the executable lies in Contents/MacOS.
    if (exeDir.exists(QStringLiteral("../Resources")))
        return QDir::cleanPath(exeDir.filePath(QStringLiteral("../Resources")));
#endif
    // On macOS this is also reached when no ../Resources exists, as for a binary run outside a
    // bundle.
    return exeDir.filePath(QStringLiteral("resources"));
}

QString Resources::Path(const QString& name)
{
    return QDir::toNativeSeparators(QDir(Folder()).filePath(name));
}

void Resources::SetFolderForTests(const QString& path)
{
    folderOverride() = path;
}

} // namespace tavrin::platform
