/*
 * Creates the advanced toolbar, hands it to the base container and returns it under its own type.
 */
#include "ui/preferences/AdvancedToolbarContainer.h"

#include "ui/preferences/AdvancedPreferencesToolbar.h"

namespace tavrin {

AdvancedToolbarContainer::AdvancedToolbarContainer(QWidget* parent)
    : PreferencesToolbarContainer(new AdvancedPreferencesToolbar, parent)
{
    setObjectName(QStringLiteral("AdvancedToolbarContainer"));
}

AdvancedPreferencesToolbar* AdvancedToolbarContainer::tb() const
{
    // The cast is unchecked; it relies on the constructor's choice of toolbar.
    return static_cast<AdvancedPreferencesToolbar*>(toolbar());
}

} // namespace tavrin
