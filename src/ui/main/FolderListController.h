#pragma once

#include "daemonclient/FolderStatusReceiver.h"
#include "ui/widgets/FilteredListController.h"
#include "ui/widgets/FolderListItem.h"

#include <QHash>
#include <QTimer>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tavrin {

class EventItem;
class ListView;

using FolderListItemPtr = std::shared_ptr<FolderListItem>;

// The main window's folder list: one row per configured folder with its name and status dot.
// Rows follow every configuration payload; a folder that stays keeps what the daemon said of it.
// Daemon events, the "Stopping folder" errors, forced status answers and pause changes keep each
// row's state current.
class FolderListController : public FilteredListController, public FolderStatusReceiver {
    Q_OBJECT
public:
    // Does not bind the view: the window sets the view's and the search field's controller.
    explicit FolderListController(ListView* view);

    // A configuration payload ({"folders": [...], ...}): the first fills the list and asks
    // for every folder's status. Every later one lists the folders anew: a folder that was listed
    // and whose entry is the same (its label aside) keeps its record and status; a new or changed
    // one gets a new record, and its status is asked for.
    void Update(const QVariantMap& payload);
    void UpdateReload(const QVariantMap& payload);

    // Daemon events routed here by the activity tracker.
    void HandleEvent(const EventItem& event);
    // An errors payload ({"errors": [...]}).
    void HandleErrors(const QVariantMap& payload);
    // Queues every listed folder (also the filtered-out ones) for a forced status request.
    void ForceUpdateFolderStatuses();
    // The same for rows that no longer show what the daemon last said (rebuilt after lost events,
    // or greyed while it did not answer): every folder is asked, also those asked a moment before.
    void AskFolderStatusesAfresh();
    // Daemon events were lost (or a new daemon run began): the configuration is read again, and the
    // rows it rebuilds ask for every folder's status as the first fill does.
    void StatusesLost() { checkStatusesAtNextUpdate = true; }
    void HandleForcedStatusUpdate(const QString& folderID, const QVariantMap& status) override;
    // The daemon does not answer: no folder shows a state or a transfer it last reported.
    void ShowStatesUnknown();
    // The application paused or resumed a folder.
    void PauseStatusUpdate(const QString& folderID, bool paused);

    FolderListItemPtr FolderDictToItem(const QVariantMap& entry);
    static QString GetLabelOrID(const FolderListItem& item);
    void UpdateStatusDisplay(const FolderListItemPtr& item);
    void DoSort(qint64 column);

    // Commands of a row.
    void ViewFolderStatus(qint64 row);
    void ShowFolderEdit(qint64 row);
    void PauseOrResumeFolder(const FolderListItemPtr& item);
    void RemoveFolder(const FolderListItemPtr& item);

    // The texts of the row menu, top to bottom ("-" is the separator).
    QStringList ContextMenuTexts(const FolderListItem& item) const;
    // The status tip of a row's record.
    static QString StatusTipText(FolderListItem& item);
    // globalBytes = inSyncBytes = localBytes and needBytes = 0 (missing counts are 0). Nothing
    // when a figure is there but no whole number within 64 bits: such figures decide nothing.
    static std::optional<bool> InSyncTest(const QVariantMap& figures);
    static std::optional<bool> InSyncTest(const EventDictionary& figures);

    FolderListItemPtr ItemForID(const QString& folderID) const { return ItemLookupDict.value(folderID); }

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override;
    tavrin::CellTip* CellTipRequested(qint64 row, qint64 column) override;
    void ContextMenuRequested(QMenu& menu, qint64 row, qint64 column) override;
    void ContextMenuItemSelected(QAction* item, qint64 row, qint64 column) override;
    void RowActionRequested(qint64 row) override;
    void Sort(qint64 column, qint64 direction) override;

private:
    void StateChanged(const EventItem& event);
    void FolderSummary(const EventItem& event);
    void HandleDownloadProgress(const EventItem& event);
    void HandleRemoteDownloadProgress(const EventItem& event);
    void HandlePause(FolderListItem& item);
    void FillStatusCell(const FolderListItemPtr& item, qint64 row);
    FolderListItemPtr AddFolderEntry(const QVariantList& folders, int index);
    // The label and what is made of it: the search text, the tip, the name shown.
    void TakeLabel(FolderListItem& item, const QVariantMap& entry);
    // The record of a folder in a reload: the one listed before (taken from `listed`) when the
    // entry is the same but perhaps for its label, else a new one, whose ID joins `touched`.
    FolderListItemPtr ReloadedItem(const QVariantMap& entry, QHash<QString, FolderListItemPtr>& listed,
                                   QStringList& touched);
    FolderListItemPtr RowItem(qint64 row) const;
    // Every listed folder's ID, the filtered-out ones too, in the model's order.
    QStringList ListedFolderIDs() const;
    qint64 SortByName(const ListItemPtr& a, const ListItemPtr& b) const;
    qint64 SortByStatus(const ListItemPtr& a, const ListItemPtr& b) const;
    void SortByStatusAndName();
    qint64 Compare(const QString& a, const QString& b) const;
    void SummaryKept(const EventDictionary& summary);
    void SummaryTick();
    // Kept summaries that share an answer up to this serial take copies of their own; true when
    // some still share one.
    bool SummariesTakeOwnCopies(quint64 lastAnswer);

    bool firstUpdate = true;
    bool checkStatusesAtNextUpdate = false;
    QHash<QString, FolderListItemPtr> ItemLookupDict;
    QHash<const FolderListItem*, qint64> RowLookupDict;
    qint64 SortDirection = 1;
    // A kept summary shares its large answer only while it is recent (see SummaryKept): the
    // serials of the newest two such answers, and the newest at the timer's last tick.
    quint64 NewestSummaryAnswer = 0;
    quint64 PreviousSummaryAnswer = 0;
    quint64 SummaryAnswerAtLastTick = 0;
    QTimer SummaryTimer;
};

} // namespace tavrin
