#include "KeeperSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace tavrin::keeper {

namespace {

int sSignalPipe[2] = {-1, -1};

constexpr char kStopByte = 1;
constexpr char kStartNowByte = 2;

// A handler must neither block (a full pipe: the byte already there says enough) nor change the
// errno of the code it interrupted.
void writeSignalByte(char byte)
{
    const int saved = errno;
    [[maybe_unused]] const auto written = ::write(sSignalPipe[1], &byte, 1);
    errno = saved;
}

void onStopSignal(int)
{
    writeSignalByte(kStopByte);
}

void onStartNowSignal(int)
{
    writeSignalByte(kStartNowByte);
}

} // namespace

KeeperSignals::KeeperSignals(QObject* parent)
    : QObject(parent)
{
}

KeeperSignals::~KeeperSignals() = default;

bool KeeperSignals::Install()
{
    if (::pipe2(sSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    ::signal(SIGTERM, onStopSignal);
    ::signal(SIGINT, onStopSignal);
    ::signal(SIGUSR1, onStartNowSignal);
    mNotifier = std::make_unique<QSocketNotifier>(sSignalPipe[0], QSocketNotifier::Read);
    connect(mNotifier.get(), &QSocketNotifier::activated, this, &KeeperSignals::Read);
    return true;
}

void KeeperSignals::Read()
{
    // All that came, at once: a stop among requests to start is still a stop.
    bool stop = false;
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(sSignalPipe[0], bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR)) {
        for (ssize_t i = 0; i < count; ++i)
            stop = stop || bytes[i] == kStopByte;
    }
    if (stop)
        emit stopAsked();
    else
        emit startNowAsked();
}

} // namespace tavrin::keeper
