// placeholder
#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;

namespace tavrin {

// Stand-in for the General settings panel until the real one lands: only the fields the
// preferences window reads and writes.
class GeneralContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit GeneralContainerControl(QWidget* parent = nullptr);
    bool RunChecks();

    QLineEdit* DeviceNameField = nullptr;
    QCheckBox* RestartOnWakeCheckBox = nullptr;
};

} // namespace tavrin
