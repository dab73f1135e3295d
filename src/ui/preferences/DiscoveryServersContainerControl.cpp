// placeholder
#include "ui/preferences/DiscoveryServersContainerControl.h"

#include "ui/preferences/ServerListbox.h"

#include <QCheckBox>

namespace tavrin {

DiscoveryServersContainerControl::DiscoveryServersContainerControl(QWidget* parent)
    : QWidget(parent)
    , DiscoveryServersListbox(new ServerListbox(this))
{
    resize(560, 166);
    DiscoveryServersListbox->setGeometry(20, 166 - 98, 520, 78);
}

QStringList DiscoveryServersContainerControl::GetContents() const
{
    return DiscoveryServersListbox->Entries();
}

} // namespace tavrin
