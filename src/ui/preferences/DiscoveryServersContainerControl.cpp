// placeholder
#include "ui/preferences/DiscoveryServersContainerControl.h"

#include "ui/widgets/ListView.h"

#include <QCheckBox>

namespace tavrin {

DiscoveryServersContainerControl::DiscoveryServersContainerControl(QWidget* parent)
    : QWidget(parent)
    , DiscoveryServersListbox(new ListView(this))
{
    resize(560, 166);
    DiscoveryServersListbox->SetColumnCount(2);
    DiscoveryServersListbox->setGeometry(20, 166 - 98, 520, 78);
}

QStringList DiscoveryServersContainerControl::GetContents() const
{
    QStringList entries;
    for (int row = 0; row < DiscoveryServersListbox->RowCount(); ++row)
        entries << DiscoveryServersListbox->CellTextAt(row, 0);
    return entries;
}

} // namespace tavrin
