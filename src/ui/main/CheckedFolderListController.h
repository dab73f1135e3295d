#pragma once

#include "ui/widgets/CheckedFolderListItem.h"
#include "ui/widgets/FilteredListController.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace tavrin {

using CheckedFolderListItemPtr = std::shared_ptr<CheckedFolderListItem>;

// The check-box list of configured folders in which the user picks the folders shared with a
// device (the folder chooser of the add and edit device windows). Column 0 is the check box,
// column 1 the folder's label (its ID when the label is empty).
//
// Use: make it on the chooser's folder list, set the list's and the search field's controller
// to it, call Update with the configuration's folder entries, then (edit window)
// SetCheckedFoldersForDevice with the device's ID before the user can filter. On save the add
// window reads GetCheckedFolderIDs; the edit window calls CheckedFoldersChanged once and reads
// AddedFolderIDs and RemovedFolderIDs. The list changes nothing in the configuration itself.
//
// The ticked IDs are kept apart from the rows, so a folder hidden by the filter stays ticked.
class CheckedFolderListController : public FilteredListController {
    Q_OBJECT
public:
    explicit CheckedFolderListController(ListView* view);

    // Appends the IDs ticked now but not at the start to AddedFolderIDs and those ticked at the
    // start but not now to RemovedFolderIDs; true when this call appended any. The arrays are
    // not emptied first.
    bool CheckedFoldersChanged();
    // Sorts the model for a column: 0 by check state then label, 1 by label; others leave it.
    // The view is not redrawn.
    void DoSort(qint64 column);
    // Each ticked folder ID once; empty when nothing is ticked.
    QStringList GetCheckedFolderIDs() const;
    // Ticks the rows of the folders shared with the device and records them as the starting
    // set. Only adds to the sets.
    void SetCheckedFoldersForDevice(const QString& deviceID);
    // Adds one unticked row per folder entry (the daemon's configuration keys), in order; never
    // removes rows. An entry or value of the wrong kind ends it with a TypeMismatchException;
    // the rows added before stay.
    void Update(const QVariantList& entries);

    QStringList AddedFolderIDs;
    QStringList RemovedFolderIDs;

protected:
    // Asks the user and removes the folder from the configuration.
    void DeleteFolder(const FolderListItem& item);
    CheckedFolderListItemPtr FolderDictToItem(const QVariantMap& entry);
    QString GetLabelOrID(const CheckedFolderListItem& item) const;
    // Opens the edit-folder window for the row's folder (not modal).
    void ShowFolderEdit(qint64 row);
    qint64 SortByChecked(const ListItemPtr& a, const ListItemPtr& b) const;
    void SortByCheckedAndName();
    qint64 SortByName(const ListItemPtr& a, const ListItemPtr& b) const;

    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override;
    void FillRow(const ListItemPtr& item, qint64 row) override;
    void RowActionRequested(qint64 row) override;
    void Sort(qint64 column, qint64 direction) override;

    QHash<QString, CheckedFolderListItemPtr> ItemLookupDict;
    // The folders the device shared when the window opened.
    QHash<QString, bool> OriginalCheckedList;
    QHash<const CheckedFolderListItem*, qint64> RowLookupDict;
    // 1 ascending, any other value descending.
    qint64 SortDirection = 1;

private:
    CheckedFolderListItemPtr RowItem(qint64 row) const;

    QHash<QString, bool> CheckedFolderIDs;
};

} // namespace tavrin
