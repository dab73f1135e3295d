#pragma once

#include <QString>

#include <functional>

namespace tavrin {

// A user's action that needs the daemon (a pause or resume, an edit, Try Again, the preferences'
// OK) asks the keeper to start it at once when the keeper waits out its back-off after the
// daemon's quick exits: the user should not wait for the next try of a daemon that may come up
// now. A running daemon, or a keeper that is not waiting, is left alone. What the daemon needs
// and is missing (its Library removed) is installed again first, as at the first start.
class DaemonWake {
public:
    // How long a daemon just started is given to answer: the start-up's own wait.
    static constexpr int kStartWaitMs = 30000;

    // Asks once for one action: the several posts of one click make one request, and the retries
    // that follow an action never call this. True when the keeper was asked: the daemon is being
    // started and answers only in a moment. Every caller in the same turn of the event loop gets
    // the first caller's answer, since they all act for the same user action.
    static bool ForUserAction();

    // How long an edit waits for the daemon it woke before it is given up.
    static int StartWaitMs();
    // Tests only: a shorter wait than a daemon's start needs.
    static void SetStartWaitForTests(int milliseconds);

    // Where the keeper notes its failures (the daemon's error log): its size now, and, as a
    // sentence for the user, why the daemon was not started or ended after an offset (the
    // keeper's latest word, else the daemon's own), "" when neither said.
    // Installed at start-up by the code that knows the log.
    using LogSize = std::function<qint64()>;
    using CauseSince = std::function<QString(qint64)>;
    static void SetKeeperLog(LogSize size, CauseSince cause);
    // Why the daemon was not started or ended since the last wake: "" when nothing said.
    static QString KeeperCause();

    // Loads the daemon's launch agent again when no keeper runs at all (one that ended, or was
    // ended): true when a keeper then runs. Installed at start-up by the code that loads the
    // agent; without it a user's action finds nothing to wake.
    using AgentLoad = std::function<bool()>;
    static void SetAgentLoad(AgentLoad load);
    // Loads it so, now, when no keeper runs at all: true when a keeper then runs.
    static bool LoadAgentWhenNoKeeper();

    // Installs again what a first start installs and is missing now (the daemon's program, its
    // home, its launch agent's list: the Library removed, or restored from a copy without them),
    // as that start installs it; the keeper then runs the program put in place. True when
    // something was installed. Installed at start-up by the code that installs the daemon;
    // without it nothing is installed.
    using Install = std::function<bool()>;
    static void SetInstall(Install install);
    // A user's action, or a later start that handed over to this one: what is missing is
    // installed again now. True when something was.
    static bool InstallWhatIsMissing();

    // Tests only: forgets this turn's answer and the last wake.
    static void ResetForTests();
};

} // namespace tavrin
