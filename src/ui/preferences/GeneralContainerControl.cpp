/*
 * Lays out the device name and the restart option, and refuses an empty name. The name is tested
 * when its field loses the focus and again when RunChecks is called. The initial texts and tick
 * are only placeholders until the preferences window fills the controls.
 */
#include "ui/preferences/GeneralContainerControl.h"

#include "common/Localization.h"
#include "common/LocalizedConstants.h"
#include "ui/preferences/FieldCheck.h"
#include "ui/widgets/FitInParent.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

namespace tavrin {

GeneralContainerControl::GeneralContainerControl(QWidget* parent)
    : QWidget(parent)
    , GeneralSettingsGroupBox(new QGroupBox(QStringLiteral("General Settings"), this))
    , DeviceNameField(new QLineEdit(QStringLiteral("Computer Name"), GeneralSettingsGroupBox))
    , DeviceNameLabel(new QLabel(QStringLiteral("Device Name"), GeneralSettingsGroupBox))
    , RestartOnWakeCheckBox(new QCheckBox(QStringLiteral(" Restart On Wake"), GeneralSettingsGroupBox))
{
    setObjectName(QStringLiteral("GeneralContainer"));
    setFixedSize(560, 110);
    GeneralSettingsGroupBox->setObjectName(QStringLiteral("GeneralSettingsGroupBox"));
    GeneralSettingsGroupBox->setGeometry(0, 0, 560, 112);
    FitInParent::Install(GeneralSettingsGroupBox);
    DeviceNameField->setObjectName(QStringLiteral("DeviceNameField"));
    DeviceNameField->setGeometry(132, 36, 408, 22);
    DeviceNameField->setToolTip(kDeviceNameHelpLS());
    DeviceNameLabel->setObjectName(QStringLiteral("DeviceNameLabel"));
    DeviceNameLabel->setGeometry(20, 37, 100, 20);
    RestartOnWakeCheckBox->setObjectName(QStringLiteral("RestartOnWakeCheckBox"));
    RestartOnWakeCheckBox->setGeometry(20, 70, 520, 20);
    RestartOnWakeCheckBox->setChecked(true);
    RestartOnWakeCheckBox->setToolTip(kRestartOnWakeHelpLS());
    setTabOrder(DeviceNameField, RestartOnWakeCheckBox);

    // The check becomes a child of the field, which deletes it, so the panel keeps a plain pointer
    // and never frees it.
    mDeviceNameCheck = new FieldCheck(DeviceNameField, [](const QString& text) -> std::optional<QString> {
        // The text is not trimmed: "" gives the warning, while a single blank passes. An empty
        // optional is what FieldCheck takes as a pass.
        if (text.isEmpty())
            return kDeviceNameRequiredLS();
        return std::nullopt;
    });
}

bool GeneralContainerControl::RunChecks()
{
    // True can also mean that another field's warning is open and this name was not tested.
    return mDeviceNameCheck->Run();
}

QString GeneralContainerControl::kDeviceNameRequiredLS()
{
    return Localization::Lookup(QStringLiteral("GeneralContainerControl.kDeviceNameRequiredLS"), QString());
}

} // namespace tavrin
