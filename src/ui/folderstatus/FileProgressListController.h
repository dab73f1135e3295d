#pragma once

#include "base/ObserverInterface.h"
#include "ui/folderstatus/FileProgressListItem.h"
#include "ui/folderstatus/ProgressListController.h"

#include <QHash>
#include <QString>
#include <QVariantMap>

namespace tavrin {

class EventItem;
class ListView;

// The Receiving list of a folder status window: one row per file this device pulls for the
// folder (name, bar, percent). Rows come from the needed-files pages (sections "progress",
// "queued", "rest"), from DownloadProgress reports of the folder and from ItemStarted "update"
// records; a row leaves when its download is complete or its ItemFinished "update" record comes,
// and a needed-files page never brings a removed file back. Each page orders the rows by
// percentage, highest first.
//
//
// The controller follows the event stream from its construction until Detach (the window's
// close) or its destruction. A value of the wrong kind in a page or an event ends the handling
// of that page or batch with a RuntimeException; what was applied before stays.
class FileProgressListController : public ProgressListController, public ObserverInterface {
    Q_OBJECT
public:
    // Registers with the event stream. The window binds the view.
    explicit FileProgressListController(ListView* view);
    ~FileProgressListController() override;

    // The window's folder: selects the download reports and item records that belong here.
    QString folderID;
    // Set during one batch by the item handlers: the view is repopulated once at its end.
    bool shouldPopulateView = false;

    // One event batch {"events": records}; any other payload is ignored.
    void Update(const QVariantMap& payload) override;
    // One needed-files page.
    void HandleDBNeedUpdate(const QVariantMap& page);
    void HandleDownloadProgress(const EventItem& event);
    void HandleItemStarted(const EventItem& event);
    void HandleItemFinished(const EventItem& event);
    // These two leave the list unchanged.

    // Takes the file's row out and remembers its name; nothing without a record.
    void RemoveFileFromProgressList(const FileProgressListItemPtr& item);
    // Rewrites the progress cells of the record's row when the row still shows it.
    void UpdateProgress(const FileProgressListItemPtr& item);
    // Empties the list (the folder is in sync). Removed names stay remembered.
    void Clear();
    // Stops following the event stream (the window closes).
    void Detach();

    FileProgressListItemPtr ItemForName(const QString& name) const { return ItemLookupDict.value(name); }
    bool IsFinished(const QString& name) const { return FinishedItems.contains(name); }

    // Higher percentage first; the others rank every pair equal.
    static qint64 SortByPercent(const ListItemPtr& a, const ListItemPtr& b);
    static qint64 SortByName(const ListItemPtr& a, const ListItemPtr& b);
    static qint64 SortByStatus(const ListItemPtr& a, const ListItemPtr& b);
    // Column 0 sorts by name (all equal), every other column leaves the order.
    void DoSort(qint64 column) override;

protected:
    void FillRow(const ListItemPtr& item, qint64 row) override;

private:
    FileProgressListItemPtr AddFile(const QString& name);
    // The "folder", "action" and "item" of an ItemStarted / ItemFinished record of this folder
    // with the action "update"; false for any other record.
    bool IsUpdateOfThisFolder(const EventItem& event, QString& name) const;

    QHash<QString, bool> FinishedItems;
    QHash<QString, FileProgressListItemPtr> ItemLookupDict;
    bool mAttached = false;
};

} // namespace tavrin
