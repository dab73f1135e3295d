/*
 * Keeps one handler for the whole program in a function-local static; installing replaces the
 * previous one, and marking calls it if set.
 */
#include "ui/preferences/PreferencesChanged.h"

namespace tavrin {

namespace {
PreferencesChangedHandler& handlerSlot()
{
    static PreferencesChangedHandler handler;
    return handler;
}
} // namespace

void MarkPreferencesChanged()
{
    if (const PreferencesChangedHandler& handler = handlerSlot())
        handler();
}

void SetPreferencesChangedHandler(PreferencesChangedHandler handler)
{
    handlerSlot() = std::move(handler);
}

} // namespace tavrin
