#pragma once

#include <QString>
#include <functional>

// Loading and unloading the per-user launch agents by label; the property list is
// LaunchAgents/<label>.plist in the user's Library folder.
namespace tavrin {

QString LaunchAgentPlistPath(const QString& label);

// Loads the agent. The outcome is not acted upon: the periodic reload is the recovery. The
// daemon's agent is loaded only as this application writes it: a list naming another program,
// other arguments or environment is written again first (traced).
void EnableLaunchAgent(const QString& label);

// Unloads the agent and then deletes its property list. A failed unload tells the user the exit
// code and leaves the list in place. Returns whether the agent was unloaded.
bool DisableLaunchAgent(const QString& label);

// The command line's unload (--unload-agent PLIST): the agent of a list of this profile's, in its
// LaunchAgents folder whether the list is still there or not, is unloaded as the loader does it
// (every keeper of the agent in this profile stopped, wherever its record lies); a list that is
// gone, only when it is the application's own agent's. A list elsewhere, or one gone under another
// name (a mistyped path or name, another profile's list), names no agent of this profile: 1 and
// why, nothing stopped.
int UnloadAgentOfList(const QString& plist, QString* why);

// Whether the agent's keeper, and so its program, ends when this process does: this process is the
// first of its pid namespace (a start in a sandbox of its own), whose end ends every process in
// it, and the keeper runs in that namespace.
bool AgentEndsWithThisProcess(const QString& label);

// How the plain message boxes of the two functions reach the user; tests replace it.
using LaunchAgentMessageHandler = std::function<void(const QString& message)>;
void SetLaunchAgentMessageHandler(LaunchAgentMessageHandler handler);

} // namespace tavrin
