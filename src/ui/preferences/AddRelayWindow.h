#pragma once

#include "ui/preferences/AddServerWindow.h"

class QLabel;
class QLineEdit;

namespace tavrin {

class OKCancelButton;

// Appends an address to the relay list (the daemon's listen addresses).
class AddRelayWindow : public AddServerWindow {
    Q_OBJECT
public:
    AddRelayWindow(ServerListbox* target, QWidget* parent = nullptr);

    QLabel* const AddRelayLabel;
    QLineEdit* const AddRelayTextField;
    OKCancelButton* const AddRelayButton;
};

} // namespace tavrin
