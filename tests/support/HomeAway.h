#pragma once

#include <QString>

// The home moved away while a test runs (mv ~ ~.away), as a user does. It comes back whole when
// the test ends, whatever a fault made at its path meanwhile (that goes first).
class HomeAway {
public:
    explicit HomeAway(const QString& home);
    ~HomeAway();
    HomeAway(const HomeAway&) = delete;
    HomeAway& operator=(const HomeAway&) = delete;

    // Whether it was moved away.
    bool Moved() const { return mMoved; }
    // Where a path in the home lies while it is away.
    QString Away(const QString& path) const;
    // Puts it back now, as a user does: false where anything stands at its path (a fault made it).
    bool Back();

private:
    QString mHome;
    QString mAway;
    bool mMoved = false;
};
