/*
 * Sets up a profile under a temporary XDG_DATA_HOME, runs a first instance on it when Start() is
 * called, and ends what runs there on destruction.
 */
#include "support/RunningProfile.h"

#include "platform/SpecialFolders.h"
#include "support/InstanceStarts.h"
#include "support/TestProcesses.h"

#include <QDir>

#include <csignal>

using tavrin::platform::SpecialFolders;

RunningProfile::RunningProfile()
{
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    library = SpecialFolders::Library();
    QDir().mkpath(library);
    claim = InstanceStarts::ClaimOf(library);
}

RunningProfile::~RunningProfile()
{
    TestProcesses::Signal(first.processId(), SIGCONT);
    first.kill();
    first.waitForFinished();
    // Members are destroyed after this body, so the data folder still exists while the processes
    // using it are ended.
    InstanceStarts::EndWhatRunsIn({data.path(), home.path()});
}

bool RunningProfile::Start(const QString& copy)
{
    InstanceStarts::StartFirstInstance(first, library, {}, false, copy);
    return InstanceStarts::ReadUntil(first, &QProcess::readAllStandardOutput, "ready\n").contains("ready\n");
}
