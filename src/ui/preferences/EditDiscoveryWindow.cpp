/*
 * Binds the shared edit dialog to the discovery list kind; its public pointers are aliases of the
 * base's controls.
 */
#include "ui/preferences/EditDiscoveryWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

EditDiscoveryWindow::EditDiscoveryWindow(ServerListbox* target, QWidget* parent)
    : EditServerWindow(ServerListKind::Discovery(), target, parent)
    , EditDiscoveryLabel(Label())
    , EditDiscoveryTextField(TextField())
    , EditDiscoveryButton(Bar())
{
}

} // namespace tavrin
