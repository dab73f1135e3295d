// placeholder
#pragma once

#include <QWidget>

class QLineEdit;

namespace tavrin {

class SelectablePopupMenu;

// Stand-in for the Disk settings panel until the real one lands: only the fields the
// preferences window reads and writes.
class DiskUseContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit DiskUseContainerControl(QWidget* parent = nullptr);
    bool RunChecks();

    QLineEdit* MinDiskSpaceField = nullptr;
    SelectablePopupMenu* MinDiskSpaceSystemUnitPopupMenu = nullptr;
    QLineEdit* DefaultPathTextField = nullptr;
};

} // namespace tavrin
