#pragma once

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace tavrin {

// The "Sharing Settings" pane of the folder windows: folder type, file pull order, rescan
// interval, minimum free disk space with its unit, and whether the folder starts paused. It has
// no logic: the windows set and read its controls.
class FolderSharingContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit FolderSharingContainerControl(QWidget* parent = nullptr);

    // In creation order.
    QGroupBox* FolderSharingSettingsGroupBox = nullptr;
    QLineEdit* RescanIntervalField = nullptr;
    QLabel* FilePullOrderLabel = nullptr;
    QLabel* FolderTypeLabel = nullptr;
    QComboBox* FolderTypePopupMenu = nullptr;
    QComboBox* FilePullOrderPopupMenu = nullptr;
    QLabel* RescanIntervalLabel = nullptr;
    QLabel* MinimumDiskFreeLabel = nullptr;
    QLineEdit* MinimumDiskFreeField = nullptr;
    QComboBox* MinimumDiskFreePopupMenu = nullptr;
    QCheckBox* PauseCheckbox = nullptr;

    static QString kFilePullOrderHint(const QString& language = {});
    static QString kFolderTypeHint(const QString& language = {});
    static QString kMinDiskFreeHint(const QString& language = {});
    static QString kPauseFolderHint(const QString& language = {});
    static QString kPauseFolderLabel(const QString& language = {});
    static QString kRescanIntervalHint(const QString& language = {});
};

} // namespace tavrin
