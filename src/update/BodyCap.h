#pragma once

#include <QString>
#include <QtGlobal>

namespace Updater {

// What the update component's HTTP clients allow an answer's body to hold in memory, and how they
// tell a body that is too large or ended early.
class BodyCap {
public:
    // The most a body kept in memory may hold (far above any real feed, notes page or picture).
    static constexpr qint64 kMaxPageBytes = qint64(16) * 1024 * 1024;

    static QString TooLarge(qint64 cap = kMaxPageBytes);
    static QString EndedEarly(qint64 received, qint64 announced);
};

} // namespace Updater
