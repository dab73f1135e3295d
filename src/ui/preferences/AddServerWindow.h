#pragma once

#include "ui/preferences/ServerAddressDialog.h"

namespace tavrin {

// Appends one address to a server list. "Add" checks the address as typed; a failure shows the
// warning and keeps the dialog open with the text; an address that passes becomes the list's
// new last row, the only selected one, and marks the preferences as changed. Nothing looks for
// the address in the list already.
class AddServerWindow : public ServerAddressDialog {
    Q_OBJECT
protected:
    AddServerWindow(const ServerListKind& kind, ServerListbox* target, QWidget* parent);

    void Action() override;
};

} // namespace tavrin
