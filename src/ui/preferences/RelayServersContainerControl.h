// placeholder
#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;

namespace tavrin {

class ServerListbox;

// Stand-in for the relay server list panel until the real one lands: only the fields the
// preferences window reads and writes.
class RelayServersContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit RelayServersContainerControl(QWidget* parent = nullptr);

    // Column 0 of every row, first row first.
    QStringList GetContents() const;

    ServerListbox* RelayServersListbox = nullptr;
    QCheckBox* EnableRelaysCheckBox = nullptr;
};

} // namespace tavrin
