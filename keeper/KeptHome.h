#pragma once

#include "AsideProcess.h"

#include <QString>

namespace tavrin::keeper {

// The program's home (the folder named after "-home"), held open for the keeper's life, so that
// the keeper is known by the folder it keeps. The folder its path reaches now is the home (the
// profile restored from a copy, removed and made again, as the application takes it): held from
// then on, before each start of the program, where the profile is one a start would take.
class KeptHome {
public:
    // path "" (no home named), or a folder that cannot be opened now: nothing is held, and nothing
    // is ever judged gone.
    explicit KeptHome(const QString& path);
    ~KeptHome();
    KeptHome(const KeptHome&) = delete;
    KeptHome& operator=(const KeptHome&) = delete;

    // Holds the folder the path reaches now, when that is another one. "" when the program may be
    // started and its logs opened by their paths; else why not: the profile's folders judged as a
    // start judges them (another user's, or others can change them: nothing of it is held, read
    // or written), or a home whose file system does not answer. The look is made aside
    // (AsideProcess): a mount whose server hangs holds up no signal of the keeper's nor its end,
    // and while that look still waits, no other is made.
    QString Follow();

private:
    QString mPath;
    int mFd = -1;
    AsideProcess mLook;
};

} // namespace tavrin::keeper
