// placeholder
#include "ui/preferences/PreferencesChanged.h"

namespace tavrin {

namespace {
PreferencesChangedHandler& Handler()
{
    static PreferencesChangedHandler handler;
    return handler;
}
} // namespace

void MarkPreferencesChanged()
{
    if (Handler())
        Handler()();
}

void SetPreferencesChangedHandler(PreferencesChangedHandler handler)
{
    Handler() = std::move(handler);
}

} // namespace tavrin
