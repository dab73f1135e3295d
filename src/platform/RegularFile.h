#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tavrin::platform {

// Reads files of the profile (the logs we quote, the records, the agents' files, config.xml,
// preferences). What lies at the name is looked at through a descriptor that opens nothing (no
// device driver, no pipe end), and only a regular file is then opened, through that descriptor,
// so that what is read is what was looked at: a link swapped in between cannot get a device or a
// pipe opened. Only /proc reopens a descriptor: where it is not mounted (some containers) no file
// is read, and the text says why (opening the name again could open what took it meanwhile). A
// named pipe that nobody writes to (a usual way to hand a log to another tool), a socket, a device
// or a folder at the name is refused with a text that says what is there. A file read whole is
// read only up to a cap, checked before anything is read. Qt Core only and no exceptions: the
// keeper and the stand-in daemon build this file too. (Where the system has no O_PATH, as on
// macOS, a device or pipe at the name when it is looked at is never opened, but one swapped in
// just after the look is opened, without waiting, and refused unread.)
class RegularFile {
public:
    // The whole file, up to kWholeCap.
    static constexpr qint64 kWhole = -1;
    // The most a file of the profile read whole may hold: far above any real one (a config.xml of
    // 2,000 folders is about 2 MB, one of 20,000 about 20 MB), far below what would hold up the
    // application and take its memory to read and parse.
    static constexpr qint64 kWholeCap = qint64(64) << 20;
    // The same for the small files of the profile: records, settings, property lists, IDs.
    static constexpr qint64 kSmallCap = qint64(1) << 20;

    enum class Found {
        File,     // a regular file, read
        Absent,   // nothing at the name (or a folder on the way is none)
        Other,    // something that is not a regular file: a pipe, socket, device or folder
        Failed,   // a regular file (or nothing known) that could not be opened or read
        TooLarge, // a regular file larger than the cap of a whole read: nothing read
    };

    struct Content {
        Found found = Found::Absent;
        QByteArray bytes;
        // The file's size when it was opened.
        qint64 size = 0;
        // The system's error number of an absent or failed file (EFBIG for one too large); 0
        // otherwise.
        int error = 0;
        // Why nothing was read: "Permission denied", "it is a named pipe, not a regular file",
        // "it is too large (536870912 bytes; at most 67108864 bytes are read)".
        QString reason;
        // The same, naming the file: "Cannot read /x/config.xml: Permission denied",
        // "/x/tavrind-error.log is a named pipe, not a regular file", "/x/config.xml is too large
        // (536870912 bytes; at most 67108864 bytes are read)".
        QString problem;

        bool Ok() const { return found == Found::File; }
    };

    // The regular file at path, opened for reading (the caller closes the descriptor), or -1;
    // failure (when given) then says why as Read would.
    static int Open(const QString& path, Content* failure = nullptr);
    // The whole file (kWhole: up to kWholeCap), or its first most bytes.
    static Content Read(const QString& path, qint64 most = kWhole);
    // The whole file when it holds no more than cap bytes; a larger one is refused as TooLarge
    // before anything is read.
    static Content Whole(const QString& path, qint64 cap);
    // What the file holds from offset on, but no more than its last most bytes. A file now shorter
    // than offset was started anew (a rotated log): it is read from its start.
    static Content Tail(const QString& path, qint64 offset, qint64 most);
    // The same as Read and Whole for a descriptor the caller opened (path only names it); refused
    // unless it is a regular file. The descriptor stays open.
    static Content ReadOpened(int fd, const QString& path, qint64 most = kWhole);
    static Content WholeOpened(int fd, const QString& path, qint64 cap);

    // Told the problem of every file refused as too large (the application traces it); none by
    // default.
    using Note = std::function<void(const QString& problem)>;
    static void SetTooLargeNote(Note note);
};

} // namespace tavrin::platform
