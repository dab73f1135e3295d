#pragma once

namespace tavrin::platform {

// Qt's GUI start looks once into the session's runtime folder ($XDG_RUNTIME_DIR, for the
// "flatpak-info" a sandbox puts there) and, when the session names none (sudo, cron, ssh without
// a login manager, a container), warns on the terminal and makes /tmp/runtime-USER, a folder no
// program of ours uses, at every start. For that look a session that names none is given a
// private empty folder that is gone before Qt starts: made, opened and removed at once, and named
// by the process's open descriptor of it (a sandbox always names its folder, so the answer is the
// same). The name and the descriptor go once the application object stands. Nothing stays,
// whatever ends the start (no display, a kill), and the programs started later see the
// environment as given.
class GuiStartRuntime {
public:
    // Called where the application object is made, before it: returns argc, so that the call can
    // stand in the application's constructor call.
    static int& Before(int& argc);
    // Once the application object stands.
    static void After();
};

} // namespace tavrin::platform
