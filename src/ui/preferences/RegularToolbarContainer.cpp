/*
 * Wraps a new RegularPreferencesToolbar in the shared container and hands it back under its own
 * type.
 */
#include "ui/preferences/RegularToolbarContainer.h"

#include "ui/preferences/RegularPreferencesToolbar.h"

namespace tavrin {

RegularToolbarContainer::RegularToolbarContainer(QWidget* parent)
    : PreferencesToolbarContainer(new RegularPreferencesToolbar, parent)
{
    setObjectName(QStringLiteral("RegularToolbarContainer"));
}

RegularPreferencesToolbar* RegularToolbarContainer::tb() const
{
    // The cast is unchecked and relies on the constructor passing this very type to the base.
    return static_cast<RegularPreferencesToolbar*>(toolbar());
}

} // namespace tavrin
