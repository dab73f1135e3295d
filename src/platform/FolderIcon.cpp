#include "platform/FolderIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace tavrin::platform {

namespace {

QList<FolderIcon::Call>*& Recorder()
{
    static QList<FolderIcon::Call>* recorder = nullptr;
    return recorder;
}

FolderIcon::PictureResolver& Resolver()
{
    static FolderIcon::PictureResolver resolver;
    return resolver;
}

QString DefaultPictureFile(const QString& pictureName)
{
    static const QStringList folders{QStringLiteral(":/pictures/"), QStringLiteral(":/images/"), QStringLiteral(":/")};
    static const QStringList suffixes{QStringLiteral(".png"), QStringLiteral(".svg")};
    for (const QString& folder : folders) {
        for (const QString& suffix : suffixes) {
            const QString resource = folder + pictureName + suffix;
            if (!QFileInfo::exists(resource))
                continue;
            const QString cacheDir = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                                         .filePath(QStringLiteral("folder-icons"));
            if (!QDir().mkpath(cacheDir))
                return QString();
            const QString target = QDir(cacheDir).filePath(pictureName + suffix);
            QFile::remove(target);
            if (!QFile::copy(resource, target))
                return QString();
            QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            return target;
        }
    }
    return QString();
}

// The icon is cosmetic and its outcome is not looked at, so gio runs on its own and never holds
// up the event loop.
QString Gio()
{
    return QStandardPaths::findExecutable(QStringLiteral("gio"));
}

} // namespace

void FolderIcon::SetCustomIcon(const QString& folderPath, const QString& pictureName)
{
    if (Recorder()) {
        Recorder()->append({folderPath, pictureName});
        return;
    }
    const QString gio = Gio();
    if (gio.isEmpty())
        return;
    const QString file = Resolver() ? Resolver()(pictureName) : DefaultPictureFile(pictureName);
    if (file.isEmpty())
        return;
    QProcess::startDetached(gio, {QStringLiteral("set"), folderPath, QStringLiteral("metadata::custom-icon"),
                                  QUrl::fromLocalFile(file).toString()});
}

void FolderIcon::RemoveCustomIcon(const QString& folderPath)
{
    if (Recorder()) {
        Recorder()->append({folderPath, QString()});
        return;
    }
    const QString gio = Gio();
    if (gio.isEmpty())
        return;
    QProcess::startDetached(gio, {QStringLiteral("set"), QStringLiteral("-t"), QStringLiteral("unset"), folderPath,
                                  QStringLiteral("metadata::custom-icon")});
}

void FolderIcon::SetPictureResolver(PictureResolver resolver)
{
    Resolver() = std::move(resolver);
}

void FolderIcon::SetRecorderForTests(QList<Call>* recorder)
{
    Recorder() = recorder;
}

} // namespace tavrin::platform
