#pragma once

#include "ui/preferences/AddServerWindow.h"

class QLabel;
class QLineEdit;

namespace tavrin {

class OKCancelButton;

// Appends an address to the discovery-server list.
class AddDiscoveryWindow : public AddServerWindow {
    Q_OBJECT
public:
    AddDiscoveryWindow(ServerListbox* target, QWidget* parent = nullptr);

    QLabel* const AddDiscoveryLabel;
    QLineEdit* const AddDiscoveryTextField;
    OKCancelButton* const AddButton;
};

} // namespace tavrin
