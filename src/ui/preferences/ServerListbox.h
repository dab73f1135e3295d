// placeholder
#pragma once

#include "ui/widgets/ListView.h"

namespace tavrin {

// Stand-in for the server list box until the real one lands: column 0 the entry, column 1 the
// delete control; each row carries the entry and the delete help as its tips.
class ServerListbox : public ListView {
    Q_OBJECT
public:
    explicit ServerListbox(QWidget* parent = nullptr);

    // Appends a row for the entry; returns its index.
    int AppendEntry(const QString& entry);
    // Column 0 of every row, first row first.
    QStringList Entries() const;
};

} // namespace tavrin
