#pragma once

#include "ui/preferences/DeleteServerWindow.h"

namespace tavrin {

class OKCancelButton;

// Asks whether to delete one entry of the discovery-server list.
class DeleteDiscoveryWindow : public DeleteServerWindow {
    Q_OBJECT
public:
    DeleteDiscoveryWindow(ServerListbox* target, qint64 row, const QString& entry, QWidget* parent = nullptr);

    OKCancelButton* const DeleteButton;
};

} // namespace tavrin
