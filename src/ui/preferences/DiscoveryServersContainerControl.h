// placeholder
#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;

namespace tavrin {

class ServerListbox;

// Stand-in for the discovery server list panel until the real one lands: only the fields the
// preferences window reads and writes.
class DiscoveryServersContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit DiscoveryServersContainerControl(QWidget* parent = nullptr);

    // Column 0 of every row, first row first.
    QStringList GetContents() const;

    ServerListbox* DiscoveryServersListbox = nullptr;
};

} // namespace tavrin
