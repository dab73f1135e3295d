#pragma once

#include <QString>
#include <QStringList>

namespace tavrin::platform {

// The user's special folders. On macOS the Library tree is ~/Library; elsewhere it lives under
// ${XDG_DATA_HOME:-~/.local/share}/tavrin/Library so that the same layout works everywhere.
// Every call reads the environment afresh, so tests can point HOME and XDG_* at a temporary folder.
class SpecialFolders {
public:
    static QString Home();
    static QString Library();
    static QString ApplicationSupport();
    static QString Logs();
    static QString LaunchAgents();
    static QString Documents();
    static QString Desktop();
    // The home, where the data folder lies in it (both judged on the paths they resolve to now),
    // which none of our programs ever makes: where its path reaches no folder (the home moved
    // away), a profile made there would be a new one with a new identity. "" for a data folder
    // outside the home, which a first start makes with whatever is missing above it.
    static QString ProfileBase();

    // A path the environment gives, taken as the file system's bytes.
    static QString FromEnvironment(const char* name);
    // The variables among those that place the profile (HOME, XDG_DATA_HOME) whose bytes no path
    // here can hold: Qt keeps a path as text read as UTF-8, so a name with other bytes would
    // come back as another folder's (each such byte turned into U+FFFD). Empty when all can.
    static QStringList UnusableEnvironmentPaths();
    // The same variables whose path holds a "." or ".." step: after a link, ".." leads where the
    // link's target is, not where the text without both would be, so the path names one folder
    // and the system opens another. Empty when none does.
    static QStringList DottedEnvironmentPaths();
    // The same variables, where they place the Library, whose path holds a control character that
    // the launch agent's list cannot hold (XML holds none but a tab and a line break, and reads a
    // carriage return as a line break): tavrind's keeper would find no list to start it by.
    static QStringList ControlEnvironmentPaths();
};

} // namespace tavrin::platform
