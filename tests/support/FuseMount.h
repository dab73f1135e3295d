#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <thread>

struct fuse_in_header;

// A file system of the test's own, served by a thread of the test program through /dev/fuse and
// mounted at a folder in the test program's own mount namespace (tests/program), so a program that
// dies leaves no mount in the machine's. Each kind says how it answers a request (Answer). ok() is
// false, with why(), when it cannot be mounted so here (no superuser, no /dev/fuse, no right to mount).
class FuseMount {
public:
    virtual ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool ok() const { return mMounted; }
    QString why() const { return mWhy; }
    // Ends every wait on it at once (each gets an error) and unmounts it. (A kind calls it first
    // thing in its own destructor: its Answer is not called once it returns.)
    void Abort();

protected:
    explicit FuseMount(const QString& folder);
    // Mounts it and starts serving: called by a kind once it is whole.
    void Mount();
    // Answers one request (body: what follows its header) through Reply, or leaves it waiting.
    virtual void Answer(const fuse_in_header& request, const QByteArray& body) = 0;
    // The answer to request: its body, or the error (a positive errno) and no body.
    void Reply(const fuse_in_header& request, const void* body, std::size_t size, int error = 0);
    template <typename Body>
    void Reply(const fuse_in_header& request, const Body& body)
    {
        Reply(request, &body, sizeof body);
    }

private:
    void Serve();

    QString mFolder;
    QString mWhy;
    bool mMounted = false;
    int mDevice = -1;
    int mStop[2] = {-1, -1};
    unsigned mConnection = 0;
    std::thread mServer;
};
