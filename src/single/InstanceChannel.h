#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <optional>

#include <sys/types.h>

class QLocalSocket;

namespace tavrin::platform {

// What one instance of the application and another say on the instance's local socket.
//
// A start hands over: it sends its arguments, the instance answers "ok", the start says "go",
// and only then does the instance come forward. A start that has given up meanwhile (its box
// says the instance did not answer) has closed the connection: no "go" comes, and the instance,
// continued later, does not come forward behind a box that says it could not.
//
// Two running instances that meet on one profile (one took the profile while the other's folder
// was gone) do not both go on: the one that cannot keep its lock asks the holder with the meeting
// word, and whichever started later hands over to the other and ends. The one asked decides:
// "end" when it is the later (it ends, the asker comes forward), "stay" when the asker is (the
// asker ends, the one asked comes forward). Either heeds the other only when it is proved to run
// this very program (ProcessProgram::RunsOwnProgram).
//
// Either end deals only with a process of its own user, and a start's arguments (a sign-in token
// among them) go only to one proved to run this very program.
class InstanceChannel {
public:
    enum class Answer {
        Taken,     // the instance came forward with the arguments
        Silent,    // a live instance of ours took the connection but did not answer by the deadline
        Unlike,    // a process of ours took the connection and answered, but not as an instance does
        Nobody,    // nothing listens there, or what did has ended meanwhile
        Stranger,  // a process of another user listens there: told nothing
        Other,     // a process of ours that does not run this very program listens there: told nothing
    };
    struct Asked {
        Answer answer = Answer::Nobody;
        QString failure;   // why it was not taken, in words for the user
        qint64 answerer = 0;  // the process that listens, when the system tells it
    };
    // Hands the arguments over at the socket at, waiting for the answer while the instance that
    // took the connection lives, until the deadline (a busy or stopped instance answers once it
    // runs on). Blocks: for a start, before any event loop runs.
    static Asked Ask(const QString& at, const QStringList& arguments, const QDeadlineTimer& deadline);

    // The words.
    static constexpr char kOk[] = "ok";
    static constexpr char kGo[] = "go";
    static constexpr char kEnd[] = "end";
    static constexpr char kStay[] = "stay";
    // A message says what it is first: a start's, followed by its arguments whole (whatever they
    // hold), or the meeting word alone.
    static QByteArray MeetMessage();
    static bool IsMeeting(const QStringList& message);
    static QByteArray Message(const QStringList& arguments);
    // A start's arguments, when the message is a start's.
    static std::optional<QStringList> ArgumentsOf(const QStringList& message);

    // The user and the process at the other end of a local socket, the process as /proc numbers it
    // (0 where not told, or not seen from here).
    static bool PeerUser(qintptr descriptor, uid_t* user, qint64* pid = nullptr);
    // Whether the process started before this one (by its start time, then by its number when both
    // started in the same tick): of two instances that meet, the later hands over.
    static bool StartedBefore(qint64 pid);
    // Whether the process still runs (not ended, not a zombie).
    static bool Lives(qint64 pid);
};

} // namespace tavrin::platform
