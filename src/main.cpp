#include "base/App.h"
#include "app/AppShell.h"
#include "app/ApplicationHooks.h"
#include "app/CommandLine.h"
#include "app/InstanceHandOver.h"
#include "provisioning/LaunchAgentControl.h"
#include "base/TraceLog.h"
#include "single/LaunchAgentLoader.h"
#include "single/SingleInstance.h"
#include "platform/OrphanReaper.h"
#include "platform/SpecialFolders.h"
#include "platform/StandardStreams.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    // Qt's warnings go to descriptor 2, whatever took that number when it was closed at start.
    tavrin::platform::StandardStreams::OpenClosedOnNull();
    // Decided before anything touches the profile or needs a display.
    QStringList given;
    for (int i = 0; i < argc; ++i)
        given << QString::fromLocal8Bit(argv[i]);
    const CommandLine line(given);
    switch (line.What()) {
    case CommandLine::Request::Help: {
        // The usage line names the program as it was started.
        QCoreApplication core(argc, argv);
        std::fputs(line.HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    case CommandLine::Request::Version:
        std::fputs(CommandLine::VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLine::Request::Refuse:
        std::fputs(line.Refusal().toLocal8Bit().constData(), stderr);
        return CommandLine::kRefusedExitCode;
    case CommandLine::Request::UnloadAgent: {
        // Unloads a launch agent of this profile the way the application itself does (the demo's
        // clean-up uses it, without a display), then ends with the loader's exit code.
        QCoreApplication core(argc, argv);
        // The profile as every command takes it: a path that resolves elsewhere than it reads
        // could name another profile's agent.
        if (const QString refusal = AppShell::ProfileRefusal(AppShell::ProfileUse::Unload); !refusal.isEmpty()) {
            std::fputs(QStringLiteral("%1\n").arg(refusal).toLocal8Bit().constData(), stderr);
            return 1;
        }
        QString why;
        const int code = tavrin::UnloadAgentOfList(line.AgentPlist(), &why);
        // A failure is told, never left to the exit code alone: the agent may still run.
        if (code != 0 && !why.isEmpty())
            std::fputs(QStringLiteral("tavrin: %1\n").arg(why).toLocal8Bit().constData(), stderr);
        return code;
    }
    case CommandLine::Request::Run:
        break;
    }

    AppShell app(argc, argv);
    // First of its pid namespace (a sandbox's start), it inherits what others leave: reaped.
    tavrin::platform::OrphanReaper::InstallWhereInherited(&app);
    // A profile that cannot be found is not looked for elsewhere; nothing is made for that.
    if (!AppShell::ProfileCanBeReached())
        return 1;
    const QStringList arguments = line.Given();
    // One instance per profile: two would each post their own copy of the daemon's settings.
    // Claimed before anything is made in the profile: a start that hands over makes nothing
    // (no folder, no install, no keeper), whatever became of the profile.
    tavrin::platform::SingleInstance instance(tavrin::platform::SpecialFolders::Library());
    if (!instance.Claim(arguments)) {
        // Handed over to the first instance, or no start at all here: then the user is told why.
        if (instance.Refusal().isEmpty())
            return 0;
        AppShell::SayCannotStart(instance.Refusal());
        return 1;
    }
    AppShell::Claimed(instance);
    // A profile that another user can reach is not used at all.
    if (!AppShell::ProfileIsOurs())
        return 1;
    // Made now: the instance is known by the profile's folder itself from here on.
    instance.HoldProfile();
    for (const QString& note : instance.Notes())
        tavrin::TraceLog::AddStartNote(note);
    tavrin::EndOnStopSignals();
    InstanceHandOver::Receive(instance, &app);
    // Two instances met on the profile and this one started later: it ends as a quit does, at
    // any stage, modal windows included (a box's own end may ask for another status meanwhile:
    // handed over, it ends with 0 all the same); the other has come forward.
    bool handedOver = false;
    QObject::connect(&instance, &tavrin::platform::SingleInstance::superseded, &app, [&handedOver](const QString& why) {
        App::tracelog(why);
        handedOver = true;
        App::RequestQuit(0);
    });
    tavrin::InstallApplicationHooks();
    app.ScheduleOpen();
    InstanceHandOver::OpenUrls(arguments, &app);
    const int code = app.exec();
    if (!handedOver)
        return code;
    // Whatever it started meanwhile (the agent's keeper, loaded while it held the profile) goes:
    // the earlier instance keeps the profile with its own.
    tavrin::platform::LaunchAgentLoader::EndStartedHere();
    return 0;
}
