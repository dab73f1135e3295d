#pragma once

#include "ui/preferences/ServerListPanel.h"

class QCheckBox;
class QFrame;

namespace tavrin {

// The relay panel of the Connections page: its list holds the daemon's listen addresses, its
// check box whether relays are enabled (which the preferences window loads and reads).
class RelayServersContainerControl : public ServerListPanel {
    Q_OBJECT
public:
    explicit RelayServersContainerControl(QWidget* parent = nullptr);

    QGroupBox* const RelayServersGroupBox;
    QPushButton* const AddPushButton;
    ServerListbox* const RelayServersListbox;
    QCheckBox* const EnableRelaysCheckBox;
    QFrame* const RelaysSeparator;

protected:
    void OpenAddDialog() override;
    void OpenEditDialog(qint64 row, const QString& original) override;
    void OpenDeleteDialog(qint64 row, const QString& original) override;
};

} // namespace tavrin
