#include "support/UnderTheKeeper.h"

#include "provisioning/LaunchControl.h"
#include "single/LaunchAgentLoader.h"

#include <QTest>

using tavrin::platform::LaunchAgentLoader;

UnderTheKeeper::UnderTheKeeper(const QByteArray& throttleMs)
{
    qputenv("TAVRIN_KEEPER_THROTTLE_MS", throttleMs);
    outcome = StartupRun::Run(30000);
    const QString label = tavrin::LaunchControl::Label();
    // The pid waited for is the one kept: a second read could see a later start's.
    if (!outcome.proceeded)
        return;
    if (QTest::qWaitFor([&] { return (program = LaunchAgentLoader::ProgramPid(label)) > 0; }, HangGuard::Ms()))
        keeper = LaunchAgentLoader::RunningPid(label);
    else
        qWarning("waited in vain for the keeper of %s to start its daemon", qPrintable(label));
}

UnderTheKeeper::~UnderTheKeeper()
{
    qunsetenv("TAVRIN_KEEPER_THROTTLE_MS");
}
