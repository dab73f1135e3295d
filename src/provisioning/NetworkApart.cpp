/*
 * Finds out whether this process is cut off from the daemon's network and returns the message for
 * the user, or an empty string. It compares its own network namespace with that of the daemon's
 * program, then of its keeper, and looks at the loopback only when neither is seen elsewhere.
 */
#include "provisioning/NetworkApart.h"

#include "platform/NetworkNamespace.h"
#include "provisioning/LaunchControl.h"
#include "single/LaunchAgentLoader.h"

namespace tavrin {

QString NetworkApart::Text()
{
    using platform::NetworkNamespace;
    const QString label = LaunchControl::Label();
    const QString own = NetworkNamespace::Of(0);
    const QString daemon = QStringLiteral("tavrind (process %1)");
    const QString keeper = QStringLiteral("tavrind's keeper (process %1)");
    for (const auto& [pid, who] : {std::pair{platform::LaunchAgentLoader::ProgramPid(label), daemon},
                                   std::pair{platform::LaunchAgentLoader::RunningPid(label), keeper}}) {
        const QString theirs = NetworkNamespace::Of(pid);
        // A difference counts only when a process was found and both namespaces could be told; an
        // unknown one is passed over, not reported as another network.
        if (pid > 0 && !own.isEmpty() && !theirs.isEmpty() && theirs != own)
            return QStringLiteral("This tavrin runs in a network of its own (a network namespace), from which tavrind's port "
                                  "cannot be reached: %1 runs in another network. Quit, and start tavrin in the network "
                                  "tavrind runs in (outside that namespace).")
                .arg(who.arg(pid));
    }
    if (!NetworkNamespace::LoopbackUp())
        return QStringLiteral("This tavrin runs in a network of its own (a network namespace) whose loopback is down, so "
                              "nothing can answer on tavrind's port there. Quit, and start tavrin outside that namespace.");
    return {};
}

} // namespace tavrin
