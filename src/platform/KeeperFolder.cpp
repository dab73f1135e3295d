#include "platform/KeeperFolder.h"

#include "platform/RuntimeFolder.h"
#include "platform/SpecialFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace tavrin::platform {

QString KeeperFolder::Path(QString* why)
{
    struct Found {
        QString library;
        QByteArray runtime;
        QString temporary;
        QString folder;
    };
    static Found found;
    const Found now{SpecialFolders::Library(), qgetenv("XDG_RUNTIME_DIR"), QDir::tempPath(), QString()};
    if (found.folder.isEmpty() || found.library != now.library || found.runtime != now.runtime || found.temporary != now.temporary
        || !RuntimeFolder::IsPrivate(QFileInfo(found.folder).path())) {
        found = now;
        found.folder = RuntimeFolder::For(now.library, why);
    }
    return found.folder;
}

QString KeeperFolder::Take()
{
    QString why;
    if (!RuntimeFolder::Take(SpecialFolders::Library(), &why).isEmpty())
        return {};
    return QStringLiteral("tavrin cannot start: it has no folder to keep its daemon's keeper in: %1.").arg(why);
}

} // namespace tavrin::platform
