/*
 * Forks the test process, runs the set-up and the piece in the child, and brings the answer back
 * over a pipe. The first byte says whether the piece ran or was refused; the rest is the answer or
 * the reason.
 */
#include "support/ForkedPiece.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// The first byte of the child's answer: whether it ran the piece, or why not.
constexpr char kRan = 'R';
constexpr char kRefused = 'N';
} // namespace

QByteArray ForkedPiece::Run(const std::function<QByteArray()>& setUp, const std::function<QByteArray()>& piece, QString* refusal)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0) {
        *refusal = QStringLiteral("no pipe");
        return {};
    }
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(answer[0]);
        ::close(answer[1]);
        *refusal = QStringLiteral("no child process: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    if (child == 0) {
        ::close(answer[0]);
        const QByteArray unready = setUp();
        const QByteArray said = unready.isEmpty() ? kRan + piece() : kRefused + unready;
        // A write may take only part of a long answer, so the rest is sent in turn. The child then
        // leaves by _exit, which skips the exit handlers and static destructors it inherited from
        // the test.
        for (qsizetype at = 0; at < said.size();) {
            const ssize_t put = ::write(answer[1], said.constData() + at, size_t(said.size() - at));
            if (put <= 0)
                break;
            at += put;
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    // The parent's write end is closed by now, or the read would never see the end of the stream.
    // Reading comes before waitpid, since a child with an answer larger than the pipe's buffer
    // blocks until it is read.
    QByteArray said;
    char buffer[4096];
    for (ssize_t got; (got = ::read(answer[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        said.append(buffer, got);
    }
    ::close(answer[0]);
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    // A lone 'R' is a piece that ran and answered nothing; no byte at all means the child ended
    // without an answer.
    if (said.startsWith(kRan)) {
        refusal->clear();
        return said.mid(1);
    }
    *refusal = said.startsWith(kRefused) ? QString::fromLocal8Bit(said.mid(1)) : QStringLiteral("the child said nothing");
    return {};
}
