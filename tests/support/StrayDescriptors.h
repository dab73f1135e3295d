#pragma once

#include <QByteArray>
#include <QStringList>

// Descriptors this process holds without the flag that closes them on exec, as another thread's are
// between their making and that flag (a library's pipe, a file it opens): a pipe, and the null
// device at a high number. Any program started meanwhile must hold neither.
class StrayDescriptors {
public:
    StrayDescriptors();
    ~StrayDescriptors();
    StrayDescriptors(const StrayDescriptors&) = delete;
    StrayDescriptors& operator=(const StrayDescriptors&) = delete;

    bool IsOpen() const;
    // Those of them the process holds ("pipe 7", "null device 500"); none should be.
    QStringList HeldBy(qint64 pid) const;

    // The numbers of the process's descriptors that a program it starts inherits (those not
    // closed on exec).
    static QStringList Inheritable(qint64 pid);
    // The numbers ls -l of a /proc/.../fd folder found open in itself but its own listing of
    // them (which names the folder listed).
    static QStringList Listed(const QByteArray& listing);

private:
    int mPipe[2] = {-1, -1};
    int mNull = -1;
};
