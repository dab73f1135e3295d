#pragma once

#include <QString>
#include <QWidget>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPushButton;

namespace tavrin {

// The "Folder Info" pane of the folder windows: the local folder (chosen in the folder dialog or
// dropped on the path or the name field), the folder's name, its ID and, for an invitation, the
// device that sent it. It only fills its own controls and two properties; the windows read them
// and hide what they do not need.
class SelectFolderContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit SelectFolderContainerControl(QWidget* parent = nullptr);

    // In creation order.
    QGroupBox* SelectFolderGroupBox = nullptr;
    QLabel* SelectFolderLabel = nullptr;
    QPushButton* SelectFolderButton = nullptr;
    QLineEdit* SelectFolderPathField = nullptr;
    QLabel* FolderIDLabel = nullptr;
    QLabel* InviteFromLabel = nullptr;
    QLabel* DeviceNameLabel = nullptr;
    QLineEdit* FolderIDField = nullptr;
    QLabel* DeviceIDLabel = nullptr;
    QLineEdit* SelectFolderField = nullptr;

    // The own name of the folder accepted last.
    QString ActualFolderName;
    // While true, accepting a folder keeps the folder ID field as it is.
    bool PreserveFolderID = false;

    // Accepts a folder into the pane: asks the nesting questions unless skipped (a Cancel ends
    // it with nothing changed), then fills the path, the name when it is empty and, unless
    // PreserveFolderID, a new folder ID; the focus goes to the name field.
    void AcceptFolder(const QString& folderPath, bool skipNestingQuestions);
    // The folder dialog; a chosen folder that exists is accepted.
    void OpenSelectFolder();
    // A drop on the path or the name field: the first item, when it is a folder, is accepted.
    void AcceptDrop(const QMimeData* data);

    static QString kFolderNameHintText(const QString& language = {});
    static QString kFolderNameTooltipText(const QString& language = {});
    static QString kSelectFolderHintText(const QString& language = {});
    static QString kSelectFolderTooltipText(const QString& language = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace tavrin
