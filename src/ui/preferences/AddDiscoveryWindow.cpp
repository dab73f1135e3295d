/*
 * Binds the shared add-a-server dialog to the discovery list kind and offers the base's controls
 * under names of its own.
 */
#include "ui/preferences/AddDiscoveryWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

AddDiscoveryWindow::AddDiscoveryWindow(ServerListbox* target, QWidget* parent)
    : AddServerWindow(ServerListKind::Discovery(), target, parent)
    , AddDiscoveryLabel(Label())
    , AddDiscoveryTextField(TextField())
    , AddButton(Bar())
{
}

} // namespace tavrin
