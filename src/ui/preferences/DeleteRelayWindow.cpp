/*
 * Binds the shared delete dialog to the relay list kind, with the base's bar as DeleteButton.
 */
#include "ui/preferences/DeleteRelayWindow.h"

#include "ui/preferences/ServerListKind.h"

namespace tavrin {

DeleteRelayWindow::DeleteRelayWindow(ServerListbox* target, qint64 row, const QString& entry, QWidget* parent)
    : DeleteServerWindow(ServerListKind::Relay(), target, row, entry, parent)
    , DeleteButton(Bar())
{
}

} // namespace tavrin
