/*
 * Gives the shared preferences toolbar its own object name and adds nothing else.
 */
#include "ui/preferences/RegularPreferencesToolbar.h"

namespace tavrin {

RegularPreferencesToolbar::RegularPreferencesToolbar(QWidget* parent)
    : PreferencesToolbar(parent)
{
    setObjectName(QStringLiteral("PreferencesToolbar2"));
}

} // namespace tavrin
