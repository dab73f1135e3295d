#pragma once

#include <QString>

namespace tavrin::platform {

// Where our programs keep what keeps them single for a profile: the application's instance lock
// and socket, and each keeper's lock and record. Never in the profile, which users and tools move,
// remove and restore: in the user's runtime folder ($XDG_RUNTIME_DIR) when it is a private folder
// of ours that a socket path fits in; else in a private folder of ours in the temporary folder
// (TMPDIR, else /tmp): the first of a fixed row of names there that is, or can be made, ours alone,
// so every start of this user finds the same one. In it, a folder of ours named for the profile
// from its resolved path (one profile reached through two paths is one folder), 0700, holding
// nothing of the user's.
class RuntimeFolder {
public:
    // The profile's folder (nothing made but, where the runtime folder cannot serve, the private
    // folder in the temporary folder); "" with why when no private folder can be had.
    static QString For(const QString& profile, QString* why = nullptr);
    // The same, made 0700 when it is missing; "" with why when it cannot be made, or what stands at
    // its name is not a private folder of ours.
    static QString Take(const QString& profile, QString* why = nullptr);

    // The profile's path with every link and "." or ".." on the way resolved, as far as it exists;
    // the rest as given. The same path whether or not its last folders exist now.
    static QString Resolved(const QString& path);
    // The name of the profile's folder in the runtime folder.
    static QString NameFor(const QString& profile);
    // Whether a local socket can be made and reached at path (the system keeps its path in a fixed
    // room, 108 bytes on Linux).
    static bool FitsSocket(const QString& path);
    // Whether path is a real folder (not a link to one), ours, 0700.
    static bool IsPrivate(const QString& path);

    // The longest name kept in the profile's folder (the instance socket's), for the fit above.
    static constexpr int kLongestName = 20;
    // Names of the row tried in the temporary folder.
    static constexpr int kRowNames = 8;
};

} // namespace tavrin::platform
