#include "support/HomeAway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

HomeAway::HomeAway(const QString& home)
    : mHome(QDir::cleanPath(home))
    , mAway(mHome + QStringLiteral(".away"))
    , mMoved(QDir().rename(mHome, mAway))
{
}

HomeAway::~HomeAway()
{
    if (!mMoved)
        return;
    // (A link or a file there goes, never what a link leads to.)
    const QFileInfo there(mHome);
    const bool cleared = there.isSymLink() || (there.exists() && !there.isDir()) ? QFile::remove(mHome) : QDir(mHome).removeRecursively();
    if (cleared)
        QDir().rename(mAway, mHome);
}

QString HomeAway::Away(const QString& path) const
{
    return QDir(mAway).filePath(QDir(mHome).relativeFilePath(path));
}

bool HomeAway::Back()
{
    // (rename would take the place of an empty folder made there.)
    if (!mMoved || QFileInfo::exists(mHome) || QFileInfo(mHome).isSymLink() || !QDir().rename(mAway, mHome))
        return false;
    mMoved = false;
    return true;
}
