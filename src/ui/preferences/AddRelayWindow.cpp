/*
 * Binds the shared add-a-server dialog to the relay list kind and republishes the base's controls
 * under relay names.
 */
#include "ui/preferences/AddRelayWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

AddRelayWindow::AddRelayWindow(ServerListbox* target, QWidget* parent)
    : AddServerWindow(ServerListKind::Relay(), target, parent)
    , AddRelayLabel(Label())
    , AddRelayTextField(TextField())
    , AddRelayButton(Bar())
{
}

} // namespace tavrin
