#pragma once

#include <QString>

namespace tavrin::keeper {

// The program's home (the folder named after "-home"), held open for the keeper's life, so that
// the keeper is known by the folder it keeps. The folder its path reaches now is the home (the
// profile restored from a copy, removed and made again, as the application takes it): held from
// then on, before each start of the program.
class KeptHome {
public:
    // path "" (no home named), or a folder that cannot be opened now: nothing is held, and nothing
    // is ever judged gone.
    explicit KeptHome(const QString& path);
    ~KeptHome();
    KeptHome(const KeptHome&) = delete;
    KeptHome& operator=(const KeptHome&) = delete;

    // Holds the folder the path reaches now, when that is another one.
    void Follow();

private:
    QString mPath;
    int mFd = -1;
};

} // namespace tavrin::keeper
