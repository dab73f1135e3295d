/*
 * Carries messages between the standard streams and Qt signals: send writes a whole encoded line,
 * onReadable turns what arrives into message signals, and a failure on either side gives ended.
 */
#include "HelperChannel.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

HelperChannel::HelperChannel(QObject* parent) : QObject(parent)
{
    // Copied before standard output is redirected, to a descriptor clear of 0 to 2 that child
    // programs do not inherit.
    mOut = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (mOut >= 0)
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    mNotifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] { onReadable(); });
}

HelperChannel::~HelperChannel()
{
    if (mOut >= 0)
        ::close(mOut);
}

void HelperChannel::send(const QJsonObject& message)
{
    if (mOut < 0)
        return;
    const QByteArray line = tavrin::WebViewMessages::Encode(message);
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(mOut, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The application is gone.
            ::close(mOut);
            // Set before the signal, so receivers find the channel closed and the destructor does
            // not close it twice.
            mOut = -1;
            emit ended();
            return;
        }
        written += n;
    }
}

void HelperChannel::onReadable()
{
    char buffer[65536];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        // A stream at its end stays readable, so the notifier would otherwise fire without pause.
        mNotifier->setEnabled(false);
        emit ended();
        return;
    }
    for (const QJsonObject& m : mReader.feed(QByteArray(buffer, qsizetype(n))))
        emit message(m);
}
