// placeholder
#include "ui/preferences/GeneralContainerControl.h"

#include <QCheckBox>
#include <QLineEdit>

namespace tavrin {

GeneralContainerControl::GeneralContainerControl(QWidget* parent)
    : QWidget(parent)
    , DeviceNameField(new QLineEdit(this))
    , RestartOnWakeCheckBox(new QCheckBox(QStringLiteral(" Restart on Wake"), this))
{
    resize(560, 110);
    DeviceNameField->setGeometry(132, 20, 300, 22);
    RestartOnWakeCheckBox->setGeometry(132, 60, 300, 20);
}

bool GeneralContainerControl::RunChecks()
{
    return true;
}

} // namespace tavrin
