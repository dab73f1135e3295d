#pragma once

#include <QString>
#include <QStringList>

namespace tavrin {

// What the daemon's installation could not do in this run, each naming its cause and file, so
// that start-up can tell the user why the daemon does not come up. Cleared when an installation
// begins.
class InstallProblems {
public:
    static void Clear();
    static void Add(const QString& problem);
    // A problem that keeps the daemon from running at all (its program is refused or unusable):
    // nobody waits for it to answer.
    static void AddBlocking(const QString& problem);
    static bool Blocking();
    static QStringList All();
};

} // namespace tavrin
