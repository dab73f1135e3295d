#include "ui/preferences/RegularToolbarContainer.h"

#include "ui/preferences/PreferencesToolbar2.h"

namespace tavrin {

RegularToolbarContainer::RegularToolbarContainer(QWidget* parent)
    : PreferencesToolbarContainer(new PreferencesToolbar2, parent)
{
    setObjectName(QStringLiteral("RegularToolbarContainer"));
}

PreferencesToolbar2* RegularToolbarContainer::tb() const
{
    return static_cast<PreferencesToolbar2*>(toolbar());
}

} // namespace tavrin
