#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;

namespace tavrin {

// The "Versioning Settings" pane of the folder windows: the versioning type and, below it, the
// one parameter field that type needs (Keep, Clean Out Days or Command). Each field keeps its
// text while its page is hidden. The windows set and read the controls and call ValidateFields
// before they save.
class FolderVersioningContainerControl : public QWidget {
    Q_OBJECT
public:
    explicit FolderVersioningContainerControl(QWidget* parent = nullptr);

    // In creation order.
    QGroupBox* FolderVersioningGroupBox = nullptr;
    QLabel* FolderVersioningLabel = nullptr;
    QComboBox* FolderTypePopupMenu = nullptr;
    QStackedWidget* VersioningPagePanel = nullptr;
    QLabel* KeepLabel = nullptr;
    QLineEdit* KeepTextField = nullptr;
    QLabel* CleanOutLabel = nullptr;
    QLineEdit* CleanOutTextField = nullptr;
    QLabel* CommandLabel = nullptr;
    QLineEdit* CommandTextField = nullptr;

    // Rebuilds the four rows and selects None.
    void FolderTypePopupMenu_Open();
    // Shows the page of the selected row and puts the focus in its field.
    void FolderTypePopupMenu_Change();
    // Shows one page of the page panel.
    void SetPanel(qint64 page);
    // True when the selected type's field may be saved; otherwise warns, puts the focus in the
    // field and answers false. Only Keep and Clean Out Days are tested (whole numbers).
    bool ValidateFields();

    static QString kMenuValueNoneLS(const QString& language = {});
    static QString kMenuValueSimpleLS(const QString& language = {});
    static QString kMenuValueTranshCanLS(const QString& language = {});
    static QString kMenuValueExternalLS(const QString& language = {});
    static QString kMenuValueStaggeredLS(const QString& language = {});
    static QString kInvalidFilePathLS(const QString& language = {});
    static QString kVersioningKeepHint(const QString& language = {});
    static QString kVersioningCleanOutDaysHint(const QString& language = {});
    static QString kVersioningCommandHint(const QString& language = {});

private:
};

} // namespace tavrin
