#pragma once

#include "RepeatedNote.h"

#include "platform/AgentPidFile.h"

#include <QString>

namespace tavrin::keeper {

// The keeper's record (its pid file): what it should say, and the mend that makes the file say
// it. The file found is compared whole with what it should say (the keeper, its lock's
// descriptor, the program's pid and path) and written again only when it differs: a record put
// back by a restore, naming a program that ended, is corrected like one removed. A failure is
// noted once for as long as it lasts, and its end once (once an episode when it comes and goes).
class KeeperRecord {
public:
    KeeperRecord(const QString& path, const platform::AgentPidFile::Record& should);

    // The program runs with this pid now (0: it waits).
    void SetProgramPid(qint64 pid) { mShould.programPid = pid; }
    void SetLockDescriptor(int fd) { mShould.lockDescriptor = fd; }
    const platform::AgentPidFile::Record& Should() const { return mShould; }

    // Makes the file say what it should, by its name in the state folder opened (never where the
    // folder's path leads by then); false when it could not be written.
    bool Mend(int folder);
    // What the note counted, written now (the keeper ends).
    void FlushNote() { mFailureNote.Flush(); }

private:
    QString mFolderPath;
    QString mName;
    platform::AgentPidFile::Record mShould;
    QString mFailure;
    RepeatedNote mFailureNote;
};

} // namespace tavrin::keeper
