#pragma once

namespace tavrin {

// The system's light or dark appearance, read from the application palette.
class Appearance {
public:
    Appearance() = delete;

    // The palette's window colour is dark; false without a GUI application.
    static bool SystemDarkAppearance();
};

} // namespace tavrin
