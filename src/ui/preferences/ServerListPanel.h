#pragma once

#include <QStringList>
#include <QWidget>

class QGroupBox;
class QPushButton;

namespace tavrin {

class ServerListbox;
struct ServerListKind;

// What the relay and the discovery panel share: the captioned group, the "Add Server" button
// and the list, whose rows the add, edit and delete dialogs change in place.
//
// A click in column 1 asks at once to delete its row; a double click edits the row of the most
// recent cell click, or deletes it when that click was in column 1. A row that no longer exists
// opens nothing.
class ServerListPanel : public QWidget {
    Q_OBJECT
public:
    ~ServerListPanel() override;

    // The entries as the list shows them, first row first; each call gives a new list.
    QStringList GetContents() const;
    // Appends one loaded entry in the list's row form.
    void AppendEntry(const QString& entry);

    // The cell of the most recent cell click (0, 0 before the first).
    qint64 mColumn = 0;
    qint64 mRow = 0;

    // Handlers, public so that they can be driven like the controls do.
    void AddPushButton_Action();
    void Listbox_CellClick(int row, int column);
    void Listbox_DoubleClick();

protected:
    ServerListPanel(const ServerListKind& kind, QWidget* parent);

    virtual void OpenAddDialog() = 0;
    virtual void OpenEditDialog(qint64 row, const QString& original) = 0;
    virtual void OpenDeleteDialog(qint64 row, const QString& original) = 0;

    QGroupBox* mGroupBox;
    QPushButton* mAddPushButton;
    ServerListbox* mListbox;

private:
    void OpenDeleteDialogFor(qint64 row);
};

} // namespace tavrin
