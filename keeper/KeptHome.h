#pragma once

#include <QString>

namespace tavrin::keeper {

// The program's home (the folder named after "-home"), held open for the keeper's life: the keeper
// keeps the program of the folder its path reaches: one put in its place (the profile restored from a
// copy, removed and made again) is held from then on, as the application takes it for the profile.
// A home moved away or removed whose path reaches nothing now is gone: no program is started out
// of it again.
class KeptHome {
public:
    // path "" (no home named), or a folder that cannot be opened now: nothing is held, and nothing
    // is ever judged gone.
    explicit KeptHome(const QString& path);
    ~KeptHome();
    KeptHome(const KeptHome&) = delete;
    KeptHome& operator=(const KeptHome&) = delete;

    // Why the home held is gone, in words; "" while its path reaches it, or reaches another folder
    // now, which is held from then on.
    QString Gone();

private:
    QString mPath;
    int mFd = -1;
};

} // namespace tavrin::keeper
