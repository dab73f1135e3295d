#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

namespace tavrin {

// Carries this process's edits onto a configuration the daemon holds now. base is the daemon's
// configuration the edits were made on, mine the edited one, theirs the daemon's current one: what
// mine changed from base is applied to theirs, and what others changed stays. Folders are matched
// by "id", devices and folder shares by "deviceID"; lists of texts (ignored IDs, addresses) by
// their members. Where both sides changed the same value, this process's edit wins: it is the
// user's latest word. An entry base lists and theirs no longer does was removed by another client:
// it stays removed, whatever mine changed in it, and a folder share naming a device the merged
// configuration no longer lists goes with that device.
class ConfigurationMerge {
public:
    // A folder or device that mine changed (or shared a folder with) and another client removed:
    // that change is not made, and the user is to be told.
    struct Removed {
        enum class Kind { Folder, Device };
        Kind kind = Kind::Folder;
        QString id;
        // Its label or name as base knew it, else as mine has it, else its ID.
        QString name;
    };

    // removed, when given, receives the changes not made, each entry once.
    static QJsonObject Merge(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs,
                             QList<Removed>* removed = nullptr);
    // Whether the daemon's configuration theirs holds what a post changed from base to posted, as
    // far as nobody changed the same values since; values the daemon filled in beside the change
    // do not count against it.
    static bool Holds(const QJsonObject& base, const QJsonObject& posted, const QJsonObject& theirs);
};

} // namespace tavrin
