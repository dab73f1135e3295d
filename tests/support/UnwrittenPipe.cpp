#include "support/UnwrittenPipe.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UnwrittenPipe::UnwrittenPipe(const QString& path)
    : mPath(path)
{
    // Made as the application makes its folders, private: a runtime folder open to others is one
    // it would not use, and no test would remove.
    tavrin::platform::PrivateFiles::MakeFolderChain(QFileInfo(path).path());
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    mMade = ::mkfifo(name.constData(), 0600) == 0;
}

bool UnwrittenPipe::EndsWithoutWaiting(const std::function<void()>& read, int patienceMs) const
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool waited = false;
    const QByteArray name = QFile::encodeName(mPath);
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mutex);
        if (ended.wait_for(lock, std::chrono::milliseconds(patienceMs), [&] { return done; }))
            return;
        // Still reading: whoever holds the pipe open to read is let go, again and again (a read
        // may open it more than once) until the read ends.
        do {
            const int writer = ::open(name.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) {
                waited = true;
                ::close(writer);
            }
        } while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return done; }));
    });
    read();
    {
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    ended.notify_all();
    watchdog.join();
    return !waited;
}
