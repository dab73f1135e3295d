/*
 * Chooses between a resource file and the built-in or translated patterns, and turns file errors
 * into IOException with the error number and path.
 */
#include "common/IgnoredFilesList.h"

#include "common/IOException.h"
#include "common/LocalizedConstants.h"
#include "platform/ResourceFolder.h"

#include <QFile>
#include <QFileInfo>

namespace tavrin {

QString GetIgnoredFilesList()
{
    const QString path = ResourceFolder::FilePath(QStringLiteral("ignored_files_list.txt"));
    if (path.isEmpty() || !QFileInfo::exists(path))
        return kIgnoredFilesList();

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw IOException(QStringLiteral("Cannot open the ignore patterns file: ") + file.errorString(),
                          int(file.error()), path);
    const QByteArray content = file.readAll();
    // readAll() reports no failure itself and may return only a part, so without this check a
    // cut-off list would pass as whole.
    if (file.error() != QFileDevice::NoError)
        throw IOException(QStringLiteral("Cannot read the ignore patterns file: ") + file.errorString(),
                          int(file.error()), path);
    return QString::fromUtf8(content);
}

} // namespace tavrin
