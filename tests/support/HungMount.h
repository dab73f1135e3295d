#pragma once

#include <QString>

#include <thread>

// A file system mounted at a folder that never answers a look-up: the folder itself can be looked
// at, every name under it waits for ever (as a FUSE mount whose server hangs, or a network home
// whose server is gone); with rootAnswers false, so does every look at the folder itself that asks
// the server (one that trusts only what the kernel keeps does not wait). Its connection is aborted
// when it goes, so nothing waits on it after. It is mounted in the test program's own mount namespace
// (tests/program), so a program that dies leaves no mount in the machine's. ok() is false, with
// why(), when it cannot be mounted so here (no superuser, no /dev/fuse, no right to mount).
class HungMount {
public:
    explicit HungMount(const QString& folder, bool rootAnswers = true);
    ~HungMount();
    HungMount(const HungMount&) = delete;
    HungMount& operator=(const HungMount&) = delete;

    bool ok() const { return mMounted; }
    QString why() const { return mWhy; }
    // Ends every wait on it at once (each gets an error) and unmounts it.
    void Abort();

private:
    void Serve();

    QString mFolder;
    QString mWhy;
    bool mRootAnswers = true;
    bool mMounted = false;
    int mDevice = -1;
    int mStop[2] = {-1, -1};
    unsigned mConnection = 0;
    std::thread mServer;
};
