// placeholder
#include "ui/preferences/AdvancedContainerControl.h"

#include <QCheckBox>
#include <QLineEdit>

namespace tavrin {

AdvancedContainerControl::AdvancedContainerControl(QWidget* parent)
    : QWidget(parent)
    , ListenAddressField(new QLineEdit(QStringLiteral("127.0.0.1"), this))
    , ListenPortField(new QLineEdit(QStringLiteral("8443"), this))
    , UseTLSCheckBox(new QCheckBox(QStringLiteral(" Use TLS"), this))
    , DebuggingCheckBox(new QCheckBox(QStringLiteral(" Debug Logging Enabled"), this))
{
    resize(560, 334);
    ListenAddressField->setGeometry(132, 171, 245, 22);
    ListenPortField->setGeometry(453, 172, 87, 22);
    UseTLSCheckBox->setGeometry(20, 205, 520, 20);
    DebuggingCheckBox->setGeometry(20, 295, 520, 20);
}

bool AdvancedContainerControl::RunChecks()
{
    return true;
}

QString AdvancedContainerControl::listenAddress() const
{
    return ListenAddressField->text() + QStringLiteral(":") + ListenPortField->text();
}

} // namespace tavrin
