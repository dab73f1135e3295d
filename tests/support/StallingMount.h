#pragma once

#include "support/FuseMount.h"

#include <QByteArray>

#include <atomic>
#include <mutex>

// A file system mounted at a folder that holds one file, log, kept in memory (written by appending,
// read back), and an empty folder, home, until Stall(): from then on its server answers nothing at all, as a FUSE server that
// hangs or a network home whose server is gone. Closing the file waits for nothing (the server asks
// for no flush). The kernel keeps nothing of it: every look at the folder or the file asks the server
// again. Its connection is aborted when it goes, so nothing waits on it after.
class StallingMount : public FuseMount {
public:
    explicit StallingMount(const QString& folder);
    ~StallingMount() override;

    void Stall() { mStalled = true; }

private:
    void Answer(const fuse_in_header& request, const QByteArray& body) override;

    std::atomic<bool> mStalled{false};
    std::mutex mGuard;
    QByteArray mText;
};
