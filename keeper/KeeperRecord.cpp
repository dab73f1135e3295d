/*
 * Keeps the pid file equal to the record held in memory, through a folder descriptor the caller
 * supplies. The last write error is carried from one Mend to the next.
 */
#include "KeeperRecord.h"

#include <QFileInfo>

namespace tavrin::keeper {

using platform::AgentPidFile;

KeeperRecord::KeeperRecord(const QString& path, const AgentPidFile::Record& should)
    : mFolderPath(QFileInfo(path).absolutePath())
    , mName(QFileInfo(path).fileName())
    , mShould(should)
    , mFailureNote(QStringLiteral("record written again: %1").arg(path))
{
}

bool KeeperRecord::Mend(int folder)
{
    // After a failed write a matching file is not enough: only a write that succeeds clears
    // mFailure.
    if (mFailure.isEmpty() && AgentPidFile::ReadIn(folder, mFolderPath, mName) == mShould)
        return true;
    QString error;
    if (AgentPidFile::WriteIn(folder, mFolderPath, mName, mShould, &error)) {
        mFailure.clear();
        mFailureNote.Set(QString());
        return true;
    }
    mFailure = error;
    mFailureNote.Set(QStringLiteral("record not written, trying again until it is: %1").arg(error));
    return false;
}

} // namespace tavrin::keeper
