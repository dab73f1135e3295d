/*
 * Turns a folder path into one canonical text so that two spellings of a folder can be compared.
 * Same() puts both paths through Of(), which expands the home mark with ExpandHome(), makes the
 * path absolute and resolves links on disk. The result depends on the file system at the time of
 * the call, so it can change once a missing folder is made.
 */
#include "common/FolderPathIdentity.h"

#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace tavrin {

QString FolderPathIdentity::ExpandHome(const QString& path)
{
    const QString plain = QDir::fromNativeSeparators(path);
    if (plain == QLatin1String("~"))
        return platform::SpecialFolders::Home();
    // Only "~" alone or before a slash is expanded: "~bob/x" comes back as written.
    if (plain.startsWith(QLatin1String("~/")))
        return QDir(platform::SpecialFolders::Home()).filePath(plain.mid(2));
    return plain;
}

QString FolderPathIdentity::Of(const QString& path)
{
    if (path.trimmed().isEmpty())
        return QString();
    const QString clean = QDir::cleanPath(QFileInfo(ExpandHome(path)).absoluteFilePath());
    // Resolve the deepest part that exists; the rest is appended as written.
    QString existing = clean;
    QStringList missing;
    // With /home/me/link pointing to /data and no "new" in it, "/home/me/link/new" moves "new" to
    // missing and resolves the link, giving "/data/new".
    while (!existing.isEmpty() && !QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0) {
            existing.clear();
            break;
        }
        missing.prepend(existing.mid(slash + 1));
        existing.truncate(slash);
    }
    QString resolved = existing.isEmpty() ? QString() : QFileInfo(existing).canonicalFilePath();
    if (resolved.isEmpty())
        return clean;
    // The root already ends in a slash, so adding another would give "//part".
    for (const QString& part : std::as_const(missing))
        resolved = resolved == QLatin1String("/") ? resolved + part : resolved + QLatin1Char('/') + part;
    return QDir::cleanPath(resolved);
}

bool FolderPathIdentity::Same(const QString& a, const QString& b)
{
#ifdef Q_OS_MACOS
    constexpr Qt::CaseSensitivity kCase = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity kCase = Qt::CaseSensitive;
#endif
    const QString left = Of(a);
    // Two empty paths are not the same folder, hence the check on left.
    return !left.isEmpty() && left.compare(Of(b), kCase) == 0;
}

} // namespace tavrin
