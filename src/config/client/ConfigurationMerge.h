#pragma once

#include <QJsonObject>

namespace tavrin {

// Carries this process's edits onto a configuration the daemon holds now. base is the daemon's
// configuration the edits were made on, mine the edited one, theirs the daemon's current one: what
// mine changed from base is applied to theirs, and what others changed stays. Folders are matched
// by "id", devices and folder shares by "deviceID"; lists of texts (ignored IDs, addresses) by
// their members. Where both sides changed the same value, this process's edit wins: it is the
// user's latest word.
class ConfigurationMerge {
public:
    static QJsonObject Merge(const QJsonObject& base, const QJsonObject& mine, const QJsonObject& theirs);
    // Whether the daemon's configuration theirs holds what a post changed from base to posted, as
    // far as nobody changed the same values since; values the daemon filled in beside the change
    // do not count against it.
    static bool Holds(const QJsonObject& base, const QJsonObject& posted, const QJsonObject& theirs);
};

} // namespace tavrin
