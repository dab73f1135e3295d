#pragma once

#include <functional>

// The server-list dialogs mark the open preferences window as changed without knowing the
// window: the window installs the handler while it is open, and a mark without a handler does
// nothing.
namespace tavrin {

using PreferencesChangedHandler = std::function<void()>;

// Tells the open preferences window that a server list changed.
void MarkPreferencesChanged();
// Installs the handler that MarkPreferencesChanged calls; an empty handler removes it.
void SetPreferencesChangedHandler(PreferencesChangedHandler handler);

} // namespace tavrin
