// placeholder
#include "ui/preferences/ServerListbox.h"

namespace tavrin {

ServerListbox::ServerListbox(QWidget* parent)
    : ListView(parent)
{
    SetColumnCount(2);
}

int ServerListbox::AppendEntry(const QString& entry)
{
    const int row = AddRow();
    SetCellText(row, 0, entry);
    return row;
}

QStringList ServerListbox::Entries() const
{
    QStringList entries;
    for (int row = 0; row < RowCount(); ++row)
        entries << CellTextAt(row, 0);
    return entries;
}

} // namespace tavrin
