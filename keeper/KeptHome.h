#pragma once

#include <QString>

namespace tavrin::keeper {

// The program's home (the folder named after "-home"), held open for the keeper's life: the keeper
// keeps the program of that folder, not of whatever its path reaches later. A home removed (a
// profile restored from a copy, or removed) is gone for good, and so is one whose path reaches
// another folder now or none: no program is started out of it again.
class KeptHome {
public:
    // path "" (no home named), or a folder that cannot be opened now: nothing is held, and nothing
    // is ever judged gone.
    explicit KeptHome(const QString& path);
    ~KeptHome();
    KeptHome(const KeptHome&) = delete;
    KeptHome& operator=(const KeptHome&) = delete;

    // Why the home held is gone, in words; "" while its path still reaches it.
    QString Gone() const;

private:
    QString mPath;
    int mFd = -1;
};

} // namespace tavrin::keeper
