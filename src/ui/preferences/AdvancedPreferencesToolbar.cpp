/*
 * Adds the Connections and Advanced buttons, in that order, to what the base toolbar provides, and
 * keeps both actions in public members.
 */
#include "ui/preferences/AdvancedPreferencesToolbar.h"

#include <QAction>

namespace tavrin {

AdvancedPreferencesToolbar::AdvancedPreferencesToolbar(QWidget* parent)
    : PreferencesToolbar(parent)
{
    // Set after the base constructor has run, so this name replaces one given there.
    setObjectName(QStringLiteral("AdvancedPreferencesToolbar"));
    ConnectionsButton = AddButton(QStringLiteral("ConnectionsButton"), QStringLiteral("Connections"), true,
                                  QStringLiteral("chartnetwork32"));
    AdvancedButton = AddButton(QStringLiteral("AdvancedButton"), QStringLiteral("Advanced"), true,
                               QStringLiteral("tools32"));
}

} // namespace tavrin
