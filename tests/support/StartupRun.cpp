/*
 * Runs the application's start-up wait with a scripted user and records whether it went on and
 * which boxes it showed. WithTheBundle() sets the resources folder and hooks that a later Run()
 * works with, and its guard takes them down again.
 */
#include "support/StartupRun.h"

#include "app/AppShell.h"
#include "app/StartupWait.h"
#include "base/App.h"
#include "platform/ResourceFolder.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "provisioning/ProvisioningHooks.h"
#include "single/LaunchAgentLoader.h"
#include "support/ScriptedAnswerer.h"

#include <QDialog>
#include <QFileInfo>
#include <QTest>

using tavrin::platform::LaunchAgentLoader;

StartupRun StartupRun::Run(int timeoutMs)
{
    StartupRun outcome;
    ScriptedAnswerer user;
    user.Queue([&](QDialog& dialog) {
        // The answerer must have recorded the box before it calls this step, as last() needs an
        // entry.
        outcome.boxes.append(user.dialogs.last().labels.join(QLatin1Char(' ')));
        ScriptedAnswerer::Click(QStringLiteral("Quit"))(dialog);
    });
    StartupWait::Run([&] { outcome.proceeded = true; });
    // Callers check what came (or that nothing did), so running out of time is not itself a failure.
    (void)QTest::qWaitFor([&] { return outcome.proceeded || !user.dialogs.isEmpty(); }, timeoutMs);
    // A second box would come soon after the first.
    QTest::qWait(300);
    // Only one answer is queued, so only the first box adds its own text. With three dialogs
    // recorded and one text, this adds those at 1 and 2.
    for (qsizetype i = outcome.boxes.size(); i < user.dialogs.size(); ++i)
        outcome.boxes.append(user.dialogs.at(i).labels.join(QLatin1Char(' ')));
    return outcome;
}

bool StartupRun::ServeFromAWorker()
{
    if (!QFileInfo(QStringLiteral(TAVRIN_RESOURCES_DIR "/tavrind")).isExecutable())
        return false;
    qputenv("TAVRIND_WORKER", "1");
    return true;
}

QScopeGuard<std::function<void()>> StartupRun::WithTheBundle(const QString& resources)
{
    tavrin::ResourceFolder::SetPathForTests(resources);
    tavrin::InstallProvisioningHooks(App::Hooks());
    // The caller must hold the guard for the whole test: a dropped result would unload the agent
    // and reset the state at once.
    return qScopeGuard(std::function<void()>([] {
        LaunchAgentLoader::Unload(tavrin::LaunchAgentPlistPath(tavrin::LaunchControl::Label()));
        tavrin::InstallProblems::Clear();
        tavrin::ResourceFolder::SetPathForTests({});
        AppShell::ResetForTests();
    }));
}
