/*
 * Binds the shared edit dialog to the relay list kind, with public pointers to the base's own
 * controls.
 */
#include "ui/preferences/EditRelayWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

EditRelayWindow::EditRelayWindow(ServerListbox* target, QWidget* parent)
    : EditServerWindow(ServerListKind::Relay(), target, parent)
    , EditRelayLabel(Label())
    , EditRelayTextField(TextField())
    , EditRelayButton(Bar())
{
}

} // namespace tavrin
