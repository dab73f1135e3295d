#pragma once

#include <QByteArray>
#include <QString>

namespace tavrin::platform {

// Reads files of the profile (the logs we quote, the records, the agents' files, config.xml,
// preferences). Each is opened without blocking and read only when it is a regular file: a named
// pipe that nobody writes to (a usual way to hand a log to another tool), a socket or a device
// at the name keeps nobody waiting, and is refused with a text that says what is there. A
// device is not even opened. Qt Core only and no exceptions: the keeper and the stand-in daemon
// build this file too.
class RegularFile {
public:
    // No cap: read to the end.
    static constexpr qint64 kWhole = -1;

    enum class Found {
        File,   // a regular file, read
        Absent, // nothing at the name (or a folder on the way is none)
        Other,  // something that is not a regular file: a pipe, socket, device or folder
        Failed, // a regular file (or nothing known) that could not be opened or read
    };

    struct Content {
        Found found = Found::Absent;
        QByteArray bytes;
        // The file's size when it was opened.
        qint64 size = 0;
        // The system's error number of an absent or failed file; 0 otherwise.
        int error = 0;
        // Why nothing was read: "Permission denied", "it is a named pipe, not a regular file".
        QString reason;
        // The same, naming the file: "Cannot read /x/config.xml: Permission denied",
        // "/x/tavrind-error.log is a named pipe, not a regular file".
        QString problem;

        bool Ok() const { return found == Found::File; }
    };

    // The regular file at path, opened for reading (the caller closes the descriptor), or -1;
    // failure (when given) then says why as Read would.
    static int Open(const QString& path, Content* failure = nullptr);
    // The file, or its first most bytes.
    static Content Read(const QString& path, qint64 most = kWhole);
    // What the file holds from offset on, but no more than its last most bytes. A file now shorter
    // than offset was started anew (a rotated log): it is read from its start.
    static Content Tail(const QString& path, qint64 offset, qint64 most);
    // The same as Read for a descriptor the caller opened (path only names it); refused unless it
    // is a regular file. The descriptor stays open.
    static Content ReadOpened(int fd, const QString& path, qint64 most = kWhole);
};

} // namespace tavrin::platform
