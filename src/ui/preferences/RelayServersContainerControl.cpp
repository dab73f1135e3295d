// placeholder
#include "ui/preferences/RelayServersContainerControl.h"

#include "ui/preferences/ServerListbox.h"

#include <QCheckBox>

namespace tavrin {

RelayServersContainerControl::RelayServersContainerControl(QWidget* parent)
    : QWidget(parent)
    , RelayServersListbox(new ServerListbox(this))
    , EnableRelaysCheckBox(new QCheckBox(QStringLiteral(" Enable Relay Servers"), this))
{
    resize(560, 206);
    RelayServersListbox->setGeometry(20, 206 - 98, 520, 78);
}

QStringList RelayServersContainerControl::GetContents() const
{
    return RelayServersListbox->Entries();
}

} // namespace tavrin
