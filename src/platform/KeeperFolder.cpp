#include "platform/KeeperFolder.h"

#include "platform/RuntimeFolder.h"
#include "platform/SpecialFolders.h"

#include <QByteArray>
#include <QFileInfo>

namespace tavrin::platform {

QString KeeperFolder::Path(QString* why)
{
    // What the folder is found from, as the environment names it (the Library from HOME or
    // XDG_DATA_HOME, the runtime and temporary folders), compared as it stands: found again only
    // when one of them changes.
    struct Found {
        QByteArray home;
        QByteArray dataHome;
        QByteArray runtime;
        QByteArray temporary;
        QString parent;
        QString folder;
    };
    static Found found;
    Found now{qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv("XDG_RUNTIME_DIR"), qgetenv("TMPDIR"), {}, {}};
    if (found.folder.isEmpty() || found.home != now.home || found.dataHome != now.dataHome || found.runtime != now.runtime
        || found.temporary != now.temporary || !RuntimeFolder::IsPrivate(found.parent)) {
        now.folder = RuntimeFolder::For(SpecialFolders::Library(), why);
        now.parent = QFileInfo(now.folder).path();
        found = now;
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
