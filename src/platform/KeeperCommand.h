#pragma once

#include "platform/AgentPropertyList.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin::platform {

// What a running keeper was started to do, read from its command line ("KEEPER PIDFILE STDOUT
// STDERR WORKDIR -- PROGRAM [ARGUMENTS...]") and the environment it started with: a keeper changes
// neither while it runs.
class KeeperCommand {
public:
    // The command of process pid; nothing when it cannot be read or is no keeper's.
    static std::optional<KeeperCommand> Of(qint64 pid);

    // The agent's variables, as the loader names them to the keeper it starts: what the list sets,
    // the last value of a name counting, as in the environment made from it.
    static QMap<QString, QString> AgentVariables(const AgentPropertyList::Agent& spec);

    // The program it keeps, then its arguments.
    QStringList Program() const { return mProgram; }

    // How it runs otherwise than spec says, in words ("runs /bin/sh -c ..."): its program or
    // arguments, its outputs or working folder, or the agent's variables in the environment it was
    // started with. "" when it runs the agent as spec says, or when that cannot be read (nothing is
    // known against it then).
    QString Otherwise(const AgentPropertyList::Agent& spec) const;

private:
    qint64 mPid = 0;
    QStringList mProgram;
    QString mStandardOut;
    QString mStandardError;
    QString mWorkingDirectory;
};

} // namespace tavrin::platform
