// placeholder
#include "ui/preferences/RelayServersContainerControl.h"

#include "ui/widgets/ListView.h"

#include <QCheckBox>

namespace tavrin {

RelayServersContainerControl::RelayServersContainerControl(QWidget* parent)
    : QWidget(parent)
    , RelayServersListbox(new ListView(this))
    , EnableRelaysCheckBox(new QCheckBox(QStringLiteral(" Enable Relay Servers"), this))
{
    resize(560, 206);
    RelayServersListbox->SetColumnCount(2);
    RelayServersListbox->setGeometry(20, 206 - 98, 520, 78);
}

QStringList RelayServersContainerControl::GetContents() const
{
    QStringList entries;
    for (int row = 0; row < RelayServersListbox->RowCount(); ++row)
        entries << RelayServersListbox->CellTextAt(row, 0);
    return entries;
}

} // namespace tavrin
