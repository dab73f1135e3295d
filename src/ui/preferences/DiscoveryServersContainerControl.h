#pragma once

#include "ui/preferences/ServerListPanel.h"

namespace tavrin {

// The discovery panel of the Connections page: its list holds the daemon's global announce
// (discovery) servers.
class DiscoveryServersContainerControl : public ServerListPanel {
    Q_OBJECT
public:
    explicit DiscoveryServersContainerControl(QWidget* parent = nullptr);

    QGroupBox* const DiscoveryServersGroupBox;
    QPushButton* const AddPushButton;
    ServerListbox* const DiscoveryServersListbox;

protected:
    void OpenAddDialog() override;
    void OpenEditDialog(qint64 row, const QString& original) override;
    void OpenDeleteDialog(qint64 row, const QString& original) override;
};

} // namespace tavrin
