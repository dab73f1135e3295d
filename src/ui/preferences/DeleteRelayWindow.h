#pragma once

#include "ui/preferences/DeleteServerWindow.h"

namespace tavrin {

class OKCancelButton;

// Asks whether to delete one entry of the relay list (the daemon's listen addresses).
class DeleteRelayWindow : public DeleteServerWindow {
    Q_OBJECT
public:
    DeleteRelayWindow(ServerListbox* target, qint64 row, const QString& entry, QWidget* parent = nullptr);

    OKCancelButton* const DeleteButton;
};

} // namespace tavrin
