/*
 * Finds the run-time resource folder from the binary's place, unless an override is set, and
 * builds file paths on it without touching the disk.
 */
#include "platform/ResourceFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace tavrin {

namespace {
QString& overridePath()
{
    static QString path;
    return path;
}
} // namespace

QString ResourceFolder::Path()
{
    if (!overridePath().isEmpty())
        return overridePath();
    // applicationDirPath() needs the application object; without it the empty result lets
    // FilePath() return empty too, not a path relative to the working folder.
    if (!QCoreApplication::instance())
        return QString();
#ifdef Q_OS_MACOS
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../Resources"));
#else
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("resources"));
#endif
}

QString ResourceFolder::FilePath(const QString& name)
{
    const QString folder = Path();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name);
}

void ResourceFolder::SetPathForTests(const QString& folder)
{
    overridePath() = folder;
}

} // namespace tavrin
