#pragma once

#include <QString>
#include <functional>

namespace tavrin::platform {

// Loads and unloads per-user launch agents given by their property-list file.
//
// On macOS this is `launchctl load -w PATH` / `launchctl unload -w PATH`. Elsewhere there is no
// launchd, so an own loader stands in: it reads the property list, starts ProgramArguments with
// EnvironmentVariables (added to the current environment), standard output and error appended to
// StandardOutPath / StandardErrorPath, detached from this process, and keeps a pid file per label.
// Loading an agent whose process still runs succeeds and starts nothing; an agent that is neither
// KeepAlive nor RunAtLoad (a calendar job) is accepted but not run, as no scheduler exists here.
// Unloading stops the process. Both answer with an exit code like the real command: 0 for success.
class LaunchAgentLoader {
public:
    static int Load(const QString& plistPath);
    static int Unload(const QString& plistPath);

    // The own loader's pid of the running agent with this label, or 0.
    static qint64 RunningPid(const QString& label);
    // Where the own loader keeps its pid files.
    static QString StateFolder();

    // Replaces both commands; verb is "load" or "unload". An empty handler restores them.
    using Handler = std::function<int(const QString& verb, const QString& plistPath)>;
    static void SetHandlerForTests(Handler handler);
};

} // namespace tavrin::platform
