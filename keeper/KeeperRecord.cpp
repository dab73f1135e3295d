#include "KeeperRecord.h"

#include "KeeperNote.h"

#include <QFileInfo>

#include <utility>

namespace tavrin::keeper {

using platform::AgentPidFile;

KeeperRecord::KeeperRecord(const QString& path, const AgentPidFile::Record& should)
    : mPath(path)
    , mFolderPath(QFileInfo(path).absolutePath())
    , mName(QFileInfo(path).fileName())
    , mShould(should)
{
}

bool KeeperRecord::Mend(int folder)
{
    if (mFailure.isEmpty() && AgentPidFile::ReadIn(folder, mFolderPath, mName) == mShould)
        return true;
    QString error;
    if (AgentPidFile::WriteIn(folder, mFolderPath, mName, mShould, &error)) {
        if (!std::exchange(mFailure, QString()).isEmpty())
            KeeperNote::Write(QStringLiteral("record written again: %1").arg(mPath));
        return true;
    }
    if (error != mFailure)
        KeeperNote::Write(QStringLiteral("record not written, trying again until it is: %1").arg(error));
    mFailure = error;
    return false;
}

} // namespace tavrin::keeper
