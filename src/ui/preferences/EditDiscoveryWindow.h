#pragma once

#include "ui/preferences/EditServerWindow.h"

class QLabel;
class QLineEdit;

namespace tavrin {

class OKCancelButton;

// Changes one entry of the discovery-server list.
class EditDiscoveryWindow : public EditServerWindow {
    Q_OBJECT
public:
    EditDiscoveryWindow(ServerListbox* target, QWidget* parent = nullptr);

    QLabel* const EditDiscoveryLabel;
    QLineEdit* const EditDiscoveryTextField;
    OKCancelButton* const EditDiscoveryButton;
};

} // namespace tavrin
