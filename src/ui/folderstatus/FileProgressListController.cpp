/*
 * Turns needed-files pages and event batches into the rows of the Receiving list. Both paths
 * create a row through AddFile, which puts one shared record into the name dictionary and the list
 * model; download reports then fill its byte counts, from which the percentage is worked out when
 * it is shown or compared. Removal takes the record out of both places and notes the name in
 * FinishedItems, which holds back pages but not events. Added and removed rows need PopulateView,
 * while a change of progress rewrites just the status cell.
 */
#include "ui/folderstatus/FileProgressListController.h"

#include "common/EventTypes.h"
#include "common/RuntimeException.h"
#include "daemonclient/Events.h"
#include "daemonclient/JsonRead.h"
#include "events/EventItem.h"
#include "ui/widgets/ListView.h"

#include <QJsonObject>

namespace tavrin {

namespace {

QVariantMap RequireMap(const QVariant& value, const QString& what)
{
    // Checked before the conversion because toMap turns a text or a number into an empty map,
    // which would read as an object without members.
    if (value.typeId() != QMetaType::QVariantMap)
        throw RuntimeException(what + QStringLiteral(" is not an object"));
    return value.toMap();
}

QVariantList RequireList(const QVariant& value, const QString& what)
{
    if (value.typeId() != QMetaType::QVariantList)
        throw RuntimeException(what + QStringLiteral(" is not a list"));
    return value.toList();
}

// A text member; missing (or null) reads as the empty text.
QString TextOf(const QVariantMap& data, const QString& key)
{
    const QVariant value = data.value(key);
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        throw RuntimeException(QStringLiteral("\"") + key + QStringLiteral("\" is not a text"));
    return value.toString();
}

// A byte count of a download report; missing reads as 0.
qint64 CountOf(const QJsonObject& stats, const QString& key)
{
    if (!stats.contains(key) || stats.value(key).isNull())
        return 0;
    return JsonRead::Integer(stats, key);
}

} // namespace

FileProgressListController::FileProgressListController(ListView* view)
    : ProgressListController(view)
{
    Events::GetInstance()->RegisterObserver(this);
    mAttached = true;
}

FileProgressListController::~FileProgressListController()
{
    Detach();
}

void FileProgressListController::Detach()
{
    // The window detaches on close and the destructor calls again; the flag makes the second call
    // do nothing.
    if (!mAttached)
        return;
    mAttached = false;
    if (Events::HasInstance())
        Events::GetInstance()->RemoveObserver(this);
}

void FileProgressListController::Update(const QVariantMap& payload)
{
    if (!mAttached || !payload.contains(EventItem::PayloadKey()))
        return;
    const EventItemList events = EventItem::FromPayload(payload);
    // A batch that ended in an exception skips the check at the end and can leave the flag set, so
    // each batch starts by clearing it.
    shouldPopulateView = false;
    for (const EventItemPtr& event : events) {
        if (!event)
            continue;
        switch (event->type) {
        case DownloadProgress:
            HandleDownloadProgress(*event);
            break;
        case ItemStarted:
            HandleItemStarted(*event);
            break;
        case ItemFinished:
            HandleItemFinished(*event);
            break;
        default:
            break;
        }
    }
    if (shouldPopulateView)
        PopulateView();
}

FileProgressListItemPtr FileProgressListController::AddFile(const QString& name)
{
    auto item = std::make_shared<FileProgressListItem>();
    item->name = name;
    // The callers look the name up first: inserting a name twice would replace the record here
    // while the older row stayed in the model, out of reach of later reports.
    ItemLookupDict.insert(name, item);
    Model->AddItem(item);
    return item;
}

void FileProgressListController::HandleDBNeedUpdate(const QVariantMap& page)
{
    // A name in two sections gets its row from the first one, since AddFile has put it in the
    // dictionary by then.
    for (const char* key : {"progress", "queued", "rest"}) {
        const QString section = QLatin1String(key);
        if (!page.contains(section))
            continue;
        const QVariantList entries = RequireList(page.value(section), QStringLiteral("The section ") + section);
        for (const QVariant& value : entries) {
            const QVariantMap entry = RequireMap(value, QStringLiteral("An entry of ") + section);
            if (!entry.contains(QStringLiteral("name")))
                continue;
            const QString name = TextOf(entry, QStringLiteral("name"));
            if (ItemLookupDict.contains(name) || FinishedItems.contains(name))
                continue;
            AddFile(name);
        }
    }
    Model->Sort(&FileProgressListController::SortByPercent);
    PopulateView();
}

void FileProgressListController::HandleDownloadProgress(const EventItem& event)
{
    if (!event.hasData)
        throw RuntimeException(QStringLiteral("A download report has no data"));
    const QVariantMap& data = event.Data();
    if (!data.contains(folderID))
        return;
    const QVariantMap files = RequireMap(data.value(folderID), QStringLiteral("The files of folder ") + folderID);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        const QString& name = it.key();
        // A report that cannot be read makes no row.
        const QJsonObject stats =
            QJsonObject::fromVariantMap(RequireMap(it.value(), QStringLiteral("The statistics of ") + name));
        // Both counts are read before the record is touched, so an unreadable second count cannot
        // leave a new total beside an old done count.
        const qint64 total = CountOf(stats, QStringLiteral("bytesTotal"));
        const qint64 done = CountOf(stats, QStringLiteral("bytesDone"));
        FileProgressListItemPtr item = ItemLookupDict.value(name);
        if (!item) {
            // A file that left the list comes back with a report: it is being pulled again.
            item = AddFile(name);
            // Done here rather than through shouldPopulateView, because UpdateProgress below
            // writes only to a row that already shows the record.
            PopulateView();
        }
        item->bytesTotal = total;
        item->bytesDone = done;
        // Written before the test for completeness: 50 of 200 passes 25 and keeps the row, 200 of
        // 200 passes 100 and the row then leaves.
        UpdateProgress(item);
        // Only a complete file leaves: 0 of 0 is no quotient, more than the total keeps the row.
        if (item->bytesTotal != 0 && double(item->bytesDone) / double(item->bytesTotal) == 1.0)
            RemoveFileFromProgressList(item);
    }
}

bool FileProgressListController::IsUpdateOfThisFolder(const EventItem& event, QString& name) const
{
    const QVariantMap& data = event.Data();
    if (TextOf(data, QStringLiteral("folder")) != folderID)
        return false;
    if (TextOf(data, QStringLiteral("action")) != QLatin1String("update"))
        return false;
    name = TextOf(data, QStringLiteral("item"));
    return true;
}

void FileProgressListController::HandleItemStarted(const EventItem& event)
{
    QString name;
    // The first test fills the name that the second looks up, so their order matters.
    // FinishedItems is not asked: a finished file that starts again gets a new row.
    if (!IsUpdateOfThisFolder(event, name) || ItemLookupDict.contains(name))
        return;
    AddFile(name);
    shouldPopulateView = true;
}

void FileProgressListController::HandleItemFinished(const EventItem& event)
{
    QString name;
    if (!IsUpdateOfThisFolder(event, name))
        return;
    // Finished with or without an error: either way nothing more is pulled for it now.
    RemoveFileFromProgressList(ItemLookupDict.value(name));
    shouldPopulateView = true;
}

void FileProgressListController::RemoveFileFromProgressList(const FileProgressListItemPtr& item)
{
    // An ItemFinished record for a file without a row ends here, so its name does not enter
    // FinishedItems.
    if (!item)
        return;
    RemoveRecord(item);
    // The caller must hold its own shared pointer: a reference into ItemLookupDict would dangle
    // once the entry is gone, and the name is still needed below.
    ItemLookupDict.remove(item->name);
    FinishedItems.insert(item->name, true);
    PopulateView();
}

void FileProgressListController::Clear()
{
    Model->Items.clear();
    Model->FilteredSet.clear();
    // The dictionary must empty with the model: a name left in it would count as listed, and
    // neither a page nor ItemStarted would give it a row again.
    ItemLookupDict.clear();
    ForgetAllRows();
    PopulateView();
}

void FileProgressListController::UpdateProgress(const FileProgressListItemPtr& item)
{
    const qint64 row = RowShowing(item.get());
    if (row >= 0)
        FillStatusCell(row, item->percentComplete());
}

void FileProgressListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    if (auto item = std::dynamic_pointer_cast<FileProgressListItem>(listItem))
        FillProgressRow(item, row, item->name, item->percentComplete());
}

qint64 FileProgressListController::SortByPercent(const ListItemPtr& a, const ListItemPtr& b)
{
    auto first = std::dynamic_pointer_cast<FileProgressListItem>(a);
    auto second = std::dynamic_pointer_cast<FileProgressListItem>(b);
    // A record of another kind counts as 0 percent.
    return ComparePercent(first ? first->percentComplete() : 0, second ? second->percentComplete() : 0);
}

qint64 FileProgressListController::SortByName(const ListItemPtr&, const ListItemPtr&)
{
    return 0;
}

qint64 FileProgressListController::SortByStatus(const ListItemPtr&, const ListItemPtr&)
{
    return 0;
}

void FileProgressListController::DoSort(qint64 column)
{
    if (column == 0)
        Model->Sort(&FileProgressListController::SortByName);
}

} // namespace tavrin
