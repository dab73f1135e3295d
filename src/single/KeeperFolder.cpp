#include "single/KeeperFolder.h"

#include "single/InstanceLock.h"
#include "single/RuntimeFolder.h"
#include "platform/SpecialFolders.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace tavrin::platform {

namespace {

// Whether a keeper holds its lock in the folder.
bool keeperRunsIn(const QString& folder)
{
    const QStringList locks = QDir(folder).entryList({QStringLiteral("*.pid.lock")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& lock : locks)
        if (InstanceLock::HoldingOf(QDir(folder).filePath(lock)))
            return true;
    return false;
}

// The folder under the profile's first name, unless a keeper runs under its other one (started
// when the profile's path led elsewhere, or through another path): keepers are looked for where
// they run, and made under the first name.
QString find(QString* why)
{
    const QString base = RuntimeFolder::Base(why);
    if (base.isEmpty())
        return {};
    const QStringList names = RuntimeFolder::NamesFor(SpecialFolders::Library());
    for (const QString& name : names.mid(1))
        if (keeperRunsIn(QDir(base).filePath(name)))
            return QDir(base).filePath(name);
    return QDir(base).filePath(names.first());
}

} // namespace

QString KeeperFolder::Path(QString* why)
{
    // What the folder is found from, as the environment names it (the Library from HOME or
    // XDG_DATA_HOME), compared as it stands: found again only when one of them changes, or the
    // folder above it is no longer a private folder of ours (a cleaner removed it).
    struct Found {
        QByteArray home;
        QByteArray dataHome;
        QByteArray root;
        QString parent;
        QString folder;
    };
    static Found found;
    Found now{qgetenv("HOME"), qgetenv("XDG_DATA_HOME"), qgetenv(RuntimeFolder::kRootForTests), {}, {}};
    if (found.folder.isEmpty() || found.home != now.home || found.dataHome != now.dataHome || found.root != now.root
        || !RuntimeFolder::IsPrivate(found.parent)) {
        now.folder = find(why);
        now.parent = QFileInfo(now.folder).path();
        found = now;
    }
    return found.folder;
}

QString KeeperFolder::Take()
{
    QString why;
    const QString folder = Path(&why);
    if (!folder.isEmpty() && !RuntimeFolder::TakeNamed(QFileInfo(folder).fileName(), &why).isEmpty())
        return {};
    return QStringLiteral("tavrin cannot start: %1.").arg(why);
}

} // namespace tavrin::platform
