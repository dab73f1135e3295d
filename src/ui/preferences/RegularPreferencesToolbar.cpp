#include "ui/preferences/PreferencesToolbar2.h"

namespace tavrin {

PreferencesToolbar2::PreferencesToolbar2(QWidget* parent)
    : PreferencesToolbar(parent)
{
    setObjectName(QStringLiteral("PreferencesToolbar2"));
}

} // namespace tavrin
