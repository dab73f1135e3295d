#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrin {

class FieldCheck;
class SelectablePopupMenu;

// The Disk settings panel: the minimum free space on the home folder's disk (a number and a
// unit row "%", "kB", "MB", "GB", "TB"; the row texts are the daemon's unit texts) and the
// default path of new folders, which only the "Default Path" chooser changes.
class DiskUseContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit DiskUseContainerControl(QWidget* parent = nullptr);

    QGroupBox* const DiskSettingsGroupBox;
    QLineEdit* const MinDiskSpaceField;
    QLabel* const MinDiskSpaceSystemLabel;
    SelectablePopupMenu* const MinDiskSpaceSystemUnitPopupMenu;
    QPushButton* const DefaultPathPushButton;
    QLineEdit* const DefaultPathTextField;

    // Asks for a folder, starting in Documents every time; a chosen folder's full native path
    // goes into the path field, a cancel changes nothing.
    void DefaultPathPushButton_Action();

    // Runs the field checks again; false after the failure's warning.
    bool RunChecks();

    static QString kMinDiskFreeRequiresNumericLS();
    static QString kMinDiskFreeNegativeLS();
    static QString kMinDiskFreeOverPercentLS();
    static QString kMinDiskFreeTooLargeLS();

private:
    FieldCheck* mMinDiskSpaceCheck;
};

} // namespace tavrin
