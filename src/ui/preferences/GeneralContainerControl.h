#pragma once

#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavrin {

class FieldCheck;

// The General settings panel: this device's name and the daemon's restart-on-wake option. The
// preferences window fills and reads the controls; the panel refuses an empty name when the
// name field loses the focus (a name of blanks passes).
class GeneralContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit GeneralContainerControl(QWidget* parent = nullptr);

    QGroupBox* const GeneralSettingsGroupBox;
    QLineEdit* const DeviceNameField;
    QLabel* const DeviceNameLabel;
    QCheckBox* const RestartOnWakeCheckBox;

    // Runs the field checks again; false after the first failure's warning.
    bool RunChecks();

    static QString kDeviceNameRequiredLS();

private:
    FieldCheck* mDeviceNameCheck;
};

} // namespace tavrin
