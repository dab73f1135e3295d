/*
 * Carries signals into the event loop through a pipe in file-level state: the handler writes a
 * byte, the notifier drains the pipe and emits received() for each one. The pipe exists before the
 * handlers go in, and is closed only after the former ones are back.
 */
#include "platform/StopSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// SIGHUP too: a closed terminal or session asks the application to end, as SIGTERM does.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kSignalCount = int(sizeof kSignals / sizeof kSignals[0]);
int sPipe[2] = {-1, -1};
struct sigaction sFormer[kSignalCount];

void onSignal(int number)
{
    // write() may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(sPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    // Non-blocking, so the handler cannot hang on a full pipe and the read loop below ends at an
    // empty one.
    if (::pipe2(sPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    mNotifier = new QSocketNotifier(sPipe[0], QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(sPipe[0], &byte, 1) == 1)
            emit received(int(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < kSignalCount; ++i) {
        ::sigaction(kSignals[i], &action, &sFormer[i]);
        // Started under nohup: the hang-up is meant to pass by.
        if (kSignals[i] == SIGHUP && sFormer[i].sa_handler == SIG_IGN)
            ::sigaction(SIGHUP, &sFormer[i], nullptr);
    }
}

StopSignals::~StopSignals()
{
    // Without a pipe no handler was installed, and sFormer holds nothing to put back.
    if (!mNotifier)
        return;
    for (int i = 0; i < kSignalCount; ++i)
        ::sigaction(kSignals[i], &sFormer[i], nullptr);
    delete mNotifier;
    ::close(sPipe[0]);
    ::close(sPipe[1]);
    sPipe[0] = sPipe[1] = -1;
}

} // namespace tavrin::platform
