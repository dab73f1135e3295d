#pragma once

#include "ui/preferences/EditServerWindow.h"

class QLabel;
class QLineEdit;

namespace tavrin {

class OKCancelButton;

// Changes one entry of the relay list (the daemon's listen addresses).
class EditRelayWindow : public EditServerWindow {
    Q_OBJECT
public:
    EditRelayWindow(ServerListbox* target, QWidget* parent = nullptr);

    QLabel* const EditRelayLabel;
    QLineEdit* const EditRelayTextField;
    OKCancelButton* const EditRelayButton;
};

} // namespace tavrin
