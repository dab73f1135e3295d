#pragma once

#include <QString>

namespace tavrin {

// The daemon's launch agent property list "com.tavrin.tavrind.plist": its text and writing it
// when it is missing. Loading it is EnableLaunchAgent's.
class LaunchControl {
public:
    virtual ~LaunchControl() = default;

    // Writes the property list when no file of that name exists. A failure is traced and kept in
    // InstallProblems; nothing is raised.
    virtual void CreatePlistFile();

    // The property list's text with every value filled in (XML-escaped). Reading it creates the
    // daemon's log folder when missing and raises IOException when that fails.
    QString LaunchdPlist() const;
    // The daemon's standard output and error logs in Logs/tavrind of the Library folder, which is
    // created when missing (IOException when that fails).
    QString StandardOutPath() const;
    QString StandardErrorPath() const;
    // The error log's path alone: nothing is made (for those who only read it).
    static QString ErrorLogPath();

    // The launch agent is labelled with the name of the daemon's home folder; the daemon check
    // finds the daemon's pid by that name, so the two are one.
    static QString Label();
};

} // namespace tavrin
