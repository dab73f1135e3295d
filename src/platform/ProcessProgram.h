#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin::platform {

// What program a process runs, as the kernel knows it. Never its command line: whoever starts a
// process chooses its first argument freely (exec -a), line breaks, a "notice" and thousands of
// characters included, and anybody who sees the process may read it. The kernel keeps two facts
// instead: the executable it runs (/proc/PID/exe, the path of the very file, links resolved),
// which it shows only to whoever may look into the process (ours, dumpable); and its short name
// (comm, status's "Name:"), the file name that exec was given, cut at 15 bytes, which anybody who
// sees the process may read. The path is preferred: it tells /usr/bin/su from a copy elsewhere,
// and nothing the process does after its start changes it. The short name stands in for the
// superuser's and other users' processes; such a process may rename itself, but within 15 bytes.
// Either is outside text, and is shown only through the writer (OutsideText).
class ProcessProgram {
public:
    struct Program {
        QString path;  // the executable's path; "" when it cannot be read from here
        QString name;  // the short name; "" when the process cannot be seen (ended, or hidden)
    };
    static Program Of(qint64 pid);
    // The program as a text shows it: the path (shortened in its middle) where it can be read,
    // else the short name, each through the writer of outside text; "" when neither can be read.
    static QString Shown(qint64 pid);
    // The same for a program read before.
    static QString Shown(const Program& program);

    // Whether the process runs this program's own executable, proved from /proc by the file's
    // identity (device and inode), which whoever may look into the process sees. Its number, its
    // short name, its path or a record's word prove nothing: any program can have any of them,
    // and a file of any name may be put anywhere ("tavrin (deleted)" beside ours among them).
    static bool RunsOwnProgram(qint64 pid);
    // Whether the process runs the program file at path, one of ours: by the path the kernel names
    // its program by, else by the file's identity among what the kernel lists the process maps
    // (started by another path to it). The process's program is never looked at through its own
    // file system, which may be another profile's mount that does not answer.
    static bool Runs(qint64 pid, const QString& path);
};

} // namespace tavrin::platform
