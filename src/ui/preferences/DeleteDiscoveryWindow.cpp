/*
 * Binds the shared delete dialog to the discovery list kind and exposes the base's bar as
 * DeleteButton.
 */
#include "ui/preferences/DeleteDiscoveryWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

DeleteDiscoveryWindow::DeleteDiscoveryWindow(ServerListbox* target, qint64 row, const QString& entry, QWidget* parent)
    : DeleteServerWindow(ServerListKind::Discovery(), target, row, entry, parent)
    , DeleteButton(Bar())
{
}

} // namespace tavrin
