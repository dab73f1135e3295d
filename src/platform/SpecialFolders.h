#pragma once

#include <QString>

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
};

} // namespace tavrin::platform
