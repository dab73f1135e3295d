#include "ui/main/FolderListController.h"

#include "base/App.h"
#include "common/EventTypes.h"
#include "common/LocalizedConstants.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Folder.h"
#include "daemonclient/FolderStatusCheck.h"
#include "events/EventItem.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/Extensions.h"
#include "ui/widgets/ListView.h"
#include "ui/widgets/StatusDots.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include <utility>

namespace tavrin {

namespace {

// The tick of the timer that ends the sharing of large answers by kept summaries.
constexpr int kSummaryTickMs = 1000;

QString TextOr(const QVariantMap& map, const QString& key, const QString& fallback)
{
    const auto it = map.constFind(key);
    return it == map.constEnd() ? fallback : it->toString();
}

QVariantMap ToMap(const QVariant& value, const QString& what)
{
    if (value.metaType().id() != QMetaType::QVariantMap)
        throw RuntimeException(what + QStringLiteral(" is not a dictionary"));
    return value.toMap();
}

// A missing figure is 0; one that is no whole number within 64 bits is none.
std::optional<bool> InSync(const EventDictionary& figures)
{
    std::optional<qint64> bytes[4];
    figures.WholeNumbers({QLatin1StringView("globalBytes"), QLatin1StringView("inSyncBytes"),
                          QLatin1StringView("localBytes"), QLatin1StringView("needBytes")},
                         0, bytes);
    const auto& [globalBytes, inSyncBytes, localBytes, needBytes] = bytes;
    if (!globalBytes || !inSyncBytes || !localBytes || !needBytes)
        return std::nullopt;
    return *globalBytes == *inSyncBytes && *globalBytes == *localBytes && *needBytes == 0;
}

bool SaysPaused(const QString& state)
{
    return state.compare(QLatin1String("paused"), Qt::CaseInsensitive) == 0;
}

// Paused, by this application, by the daemon's last word or by the configuration of a row the
// daemon has said nothing of yet: a progress report that comes now was sent before the pause (no
// transfer goes on in a paused folder) and must not show one.
bool PausedNow(const FolderListItem& item)
{
    return item.Paused && (item.State.isEmpty() || SaysPaused(item.State));
}

// What a row says between the user's resume and the daemon's first word after it: not paused
// any more, and not yet known what the daemon does with the folder (scanning, syncing, idle).
const QString kResuming = QStringLiteral("resuming");

// Takes the daemon's state word for a row, but for a word sent before the user's pause or resume
// reached it (any but "paused" while the pause is unconfirmed, "paused" while the resume is): the
// row keeps showing the user's choice until the daemon's words agree with it.
void TakeState(FolderListItem& item, const QString& state)
{
    if (item.PauseUnconfirmed && !SaysPaused(state))
        return;
    if (item.ResumeUnconfirmed && SaysPaused(state))
        return;
    item.PauseUnconfirmed = false;
    item.ResumeUnconfirmed = false;
    item.State = state;
}

// The same folder entry but perhaps for its label, which changes nothing of the folder's state.
bool SameApartFromLabel(const QVariantMap& kept, const QVariantMap& entry)
{
    if (kept.size() != entry.size())
        return false;
    static const QString label = QStringLiteral("label");
    for (auto a = kept.cbegin(), b = entry.cbegin(); a != kept.cend(); ++a, ++b) {
        if (a.key() != b.key())
            return false;
        if (a.value() != b.value() && a.key() != label)
            return false;
    }
    return true;
}

} // namespace

FolderListController::FolderListController(ListView* view)
    : FilteredListController(view, BindView::No)
{
    SummaryTimer.setSingleShot(true);
    SummaryTimer.setInterval(kSummaryTickMs);
    connect(&SummaryTimer, &QTimer::timeout, this, &FolderListController::SummaryTick);
}

std::optional<bool> FolderListController::InSyncTest(const QVariantMap& figures)
{
    return InSync(EventDictionary(figures));
}

std::optional<bool> FolderListController::InSyncTest(const EventDictionary& figures)
{
    return InSync(figures);
}

FolderListItemPtr FolderListController::FolderDictToItem(const QVariantMap& entry)
{
    auto item = std::make_shared<FolderListItem>();
    const QString unknown = QStringLiteral("<unknown>");
    item->id = TextOr(entry, QStringLiteral("id"), QString());
    item->Path = TextOr(entry, QStringLiteral("path"), unknown);
    item->Type = TextOr(entry, QStringLiteral("type"), unknown);
    const auto paused = entry.constFind(QStringLiteral("paused"));
    if (paused != entry.constEnd()) {
        if (paused->metaType().id() != QMetaType::Bool)
            throw RuntimeException(QStringLiteral("The \"paused\" of folder ") + item->id + QStringLiteral(" is not a Boolean"));
        item->Paused = paused->toBool();
    }
    TakeLabel(*item, entry);
    ItemLookupDict.insert(item->id, item);
    return item;
}

void FolderListController::TakeLabel(FolderListItem& item, const QVariantMap& entry)
{
    item.Label = TextOr(entry, QStringLiteral("label"), QStringLiteral("<unknown>"));
    item.rowText = item.Label + QLatin1Char(' ') + item.id + QLatin1Char(' ') + item.Path;
    item.SetExpandedText();
    item.data = entry;

    // The signed-in user's own folder shows under its name on disk; search and tip keep the label.
    if (!App::emailAddress.isEmpty() && item.Label.compare(App::emailAddress, Qt::CaseInsensitive) == 0) {
        const QFileInfo onDisk(item.Path);
        if (onDisk.exists())
            item.Label = QFileInfo(QDir::cleanPath(item.Path)).fileName();
    }
}

QString FolderListController::GetLabelOrID(const FolderListItem& item)
{
    return item.Label.isEmpty() ? item.id : item.Label;
}

FolderListItemPtr FolderListController::AddFolderEntry(const QVariantList& folders, int index)
{
    return FolderDictToItem(ToMap(folders.at(index), QStringLiteral("A folder entry")));
}

void FolderListController::Update(const QVariantMap& payload)
{
    if (!firstUpdate) {
        UpdateReload(payload);
        return;
    }
    firstUpdate = false;
    checkStatusesAtNextUpdate = false;
    const QVariantList folders = payload.value(QStringLiteral("folders")).toList();
    QStringList ids;
    ids.reserve(folders.size());
    for (int i = 0; i < folders.size(); ++i) {
        const FolderListItemPtr item = AddFolderEntry(folders, i);
        ids.append(item->id);
        AddItem(item);
    }
    FolderStatusCheck::GetInstance()->Check(ids, this);
}

void FolderListController::UpdateReload(const QVariantMap& payload)
{
    Model->ClearFilter();
    // A folder still configured keeps its record, and with it what the daemon last said of it:
    // most saves leave a folder's state as it was, and a quiet folder would not be told again.
    QHash<QString, FolderListItemPtr> listed;
    listed.reserve(Model->Items.size());
    for (const ListItemPtr& listItem : std::as_const(Model->Items)) {
        if (auto item = std::dynamic_pointer_cast<FolderListItem>(listItem))
            listed.insert(item->id, item);
    }
    Model->Items.clear();
    if (View)
        View->DeleteAllRows();
    const QVariantList folders = payload.value(QStringLiteral("folders")).toList();
    QStringList touched;
    for (int i = 0; i < folders.size(); ++i)
        Model->AddItem(ReloadedItem(ToMap(folders.at(i), QStringLiteral("A folder entry")), listed, touched));
    if (ViewIsSorted)
        DoSort(CurrentSortColumn);
    if (ViewIsFiltered)
        Model->Filter(CurrentFilterString);
    PopulateView();
    if (std::exchange(checkStatusesAtNextUpdate, false))
        AskFolderStatusesAfresh();
    else if (!touched.isEmpty())
        FolderStatusCheck::GetInstance()->CheckSoon(touched, this);
}

FolderListItemPtr FolderListController::ReloadedItem(const QVariantMap& entry, QHash<QString, FolderListItemPtr>& listed,
                                                     QStringList& touched)
{
    FolderListItemPtr item = listed.take(TextOr(entry, QStringLiteral("id"), QString()));
    // A row paused or resumed since (by this application, or by the daemon's word) against a
    // configuration that says otherwise is as changed: the daemon tells its state.
    if (item && SameApartFromLabel(item->data, entry)
        && item->Paused == entry.value(QStringLiteral("paused"), false).toBool()) {
        TakeLabel(*item, entry);
        ItemLookupDict.insert(item->id, item);
        return item;
    }
    // New, or changed in a way that may change its state (paused, moved, shared anew): the daemon
    // tells its state, by its events or when asked. A pause of the user's that the daemon has not
    // confirmed yet stays shown against the words it sent before.
    const bool pauseUnconfirmed = item && item->PauseUnconfirmed;
    const bool resumeUnconfirmed = item && item->ResumeUnconfirmed;
    item = FolderDictToItem(entry);
    if (pauseUnconfirmed && item->Paused) {
        item->State = QStringLiteral("paused");
        item->PauseUnconfirmed = true;
    } else if (resumeUnconfirmed && !item->Paused) {
        item->State = kResuming;
        item->ResumeUnconfirmed = true;
    }
    touched.append(item->id);
    return item;
}

FolderListItemPtr FolderListController::RowItem(qint64 row) const
{
    if (!View || Extensions::RowOutOfBounds(View.data(), row))
        return nullptr;
    return std::dynamic_pointer_cast<FolderListItem>(View->RowTagAt(int(row)));
}

void FolderListController::FillRow(const ListItemPtr& listItem, qint64 row)
{
    auto item = std::dynamic_pointer_cast<FolderListItem>(listItem);
    if (!item || !View)
        return;
    View->SetCellText(int(row), 0, GetLabelOrID(*item));
    View->SetRowTag(int(row), item);
    RowLookupDict.insert(item.get(), row);
    FillStatusCell(item, row);
}

void FolderListController::FillStatusCell(const FolderListItemPtr&, qint64 row)
{
    // An empty text in the status column makes the view repaint the dot from the row's record.
    View->SetCellText(int(row), 1, QString());
}

void FolderListController::UpdateStatusDisplay(const FolderListItemPtr& item)
{
    if (!item || !View)
        return;
    const qint64 row = RowLookupDict.value(item.get(), -1);
    if (row < 0 || row >= View->RowCount())
        return;
    if (View->RowTagAt(int(row)).get() != item.get())
        return;
    // A busy folder's events mostly repeat the state its row already shows: no repaint when the
    // dot it would get is the one last drawn.
    if (item->PaintedDot.isEmpty() || StatusDots::ForFolder(*item) != item->PaintedDot)
        FillStatusCell(item, row);
    // A tip that shows says the state now, also where the dot stays (grey "resuming", then
    // grey "scanning").
    View->TipFollowsRow(int(row));
}

QString FolderListController::StatusTipText(FolderListItem& item)
{
    // The tip says what the dot shows.
    return StatusDots::ForFolderLook(item).tip;
}

CellTip* FolderListController::CellTipRequested(qint64 row, qint64 column)
{
    tavrin::CellTip* tip = CellTip();
    tip->Clear();
    const FolderListItemPtr item = RowItem(row);
    if (!item)
        return tip;
    tip->Content = column == 0 ? item->expandedText : StatusTipText(*item);
    return tip;
}

// ---- events, errors, forced status -----------------------------------------------------------

void FolderListController::HandleEvent(const EventItem& event)
{
    switch (event.type) {
    case EventTypes::StateChanged:
        StateChanged(event);
        break;
    case EventTypes::FolderSummary:
        FolderSummary(event);
        break;
    case EventTypes::RemoteDownloadProgress:
        HandleRemoteDownloadProgress(event);
        break;
    case EventTypes::DownloadProgress:
        HandleDownloadProgress(event);
        break;
    default:
        break;
    }
}

void FolderListController::StateChanged(const EventItem& event)
{
    // An event without its keys is skipped: there is no folder or state to apply.
    // Only the members read here are converted, each once: a busy stream brings many of these
    // events. A member read from the daemon's data is never invalid, so invalid means absent.
    const QVariant folder = event.DataValue(QLatin1StringView("folder"));
    if (!folder.isValid())
        return;
    const FolderListItemPtr item = ItemLookupDict.value(folder.toString());
    if (!item)
        return;
    const QVariant to = event.DataValue(QLatin1StringView("to"));
    if (!to.isValid())
        return;
    TakeState(*item, to.toString());
    if (SaysPaused(item->State))
        HandlePause(*item);
    UpdateStatusDisplay(item);
}

void FolderListController::FolderSummary(const EventItem& event)
{
    const QVariant folder = event.DataValue(QLatin1StringView("folder"));
    if (!folder.isValid())
        return;
    const FolderListItemPtr item = ItemLookupDict.value(folder.toString());
    if (!item)
        return;
    // A summary that is no dictionary, or whose figures are no byte counts, says nothing of the
    // folder: the row stays as it was rather than turn green.
    // The summary is kept as it came and converted only as far as it is read.
    std::optional<EventDictionary> summaryValue = event.DataDictionary(QLatin1StringView("summary"));
    if (!summaryValue)
        return;
    const EventDictionary& summary = *summaryValue;
    const std::optional<bool> inSync = InSyncTest(summary);
    if (!inSync)
        return;
    item->Summary = summary;
    SummaryKept(summary);
    item->InSync = *inSync;
    const QVariant state = summary.value(QLatin1StringView("state"));
    TakeState(*item, state.isValid() ? state.toString() : QStringLiteral("idle"));
    if (SaysPaused(item->State))
        HandlePause(*item);
    UpdateStatusDisplay(item);
}

// A busy stream brings each folder's summary anew within a fraction of a second, so the summary
// kept shares its answer and is never written out. A quiet folder's last summary must not hold a
// large answer for hours: it takes a copy of its own once two newer answers brought summaries, or
// at the latest two ticks after it was kept.
void FolderListController::SummaryKept(const EventDictionary& summary)
{
    if (!summary.SharesLargeAnswer())
        return;
    const quint64 answer = summary.AnswerSerial();
    if (answer > NewestSummaryAnswer) {
        SummariesTakeOwnCopies(PreviousSummaryAnswer);
        PreviousSummaryAnswer = NewestSummaryAnswer;
        NewestSummaryAnswer = answer;
    }
    if (!SummaryTimer.isActive())
        SummaryTimer.start();
}

void FolderListController::SummaryTick()
{
    const quint64 lastAnswer = SummaryAnswerAtLastTick;
    SummaryAnswerAtLastTick = NewestSummaryAnswer;
    if (SummariesTakeOwnCopies(lastAnswer))
        SummaryTimer.start();
}

bool FolderListController::SummariesTakeOwnCopies(quint64 lastAnswer)
{
    bool sharing = false;
    for (const FolderListItemPtr& item : std::as_const(ItemLookupDict)) {
        if (!item->Summary.SharesLargeAnswer())
            continue;
        if (item->Summary.AnswerSerial() <= lastAnswer)
            item->Summary.TakeOwnCopy();
        else
            sharing = true;
    }
    return sharing;
}

void FolderListController::HandlePause(FolderListItem& item)
{
    item.State = QStringLiteral("paused");
    item.Paused = true;
    item.PausedReason.clear();
    item.EndTransfers();
    Configuration* config = App::config ? App::config : Configuration::GetInstance();
    const std::shared_ptr<Folder> folder = config->GetFolderByID(item.id);
    if (!folder)
        return;
    if (folder->NotEnoughFreeDiskSpace())
        item.PausedReason = QStringLiteral("paused: insufficient free disk space available");
}

void FolderListController::HandleRemoteDownloadProgress(const EventItem& event)
{
    const FolderListItemPtr item = ItemLookupDict.value(event.DataValue(QLatin1StringView("folder")).toString());
    if (!item || PausedNow(*item))
        return;
    const bool wasSyncing = item->CurrentlySyncing();
    item->SetCurrentlyUploading(true);
    // The first progress makes the row "syncing": its dot and a tip that shows say so at once.
    if (!wasSyncing)
        UpdateStatusDisplay(item);
}

void FolderListController::HandleDownloadProgress(const EventItem& event)
{
    // The folders are the keys; their progress figures are not read here.
    for (const QString& folder : event.DataKeys()) {
        const FolderListItemPtr item = ItemLookupDict.value(folder);
        if (!item || PausedNow(*item))
            continue;
        const bool wasSyncing = item->CurrentlySyncing();
        item->SetCurrentlyDownloading(true);
        if (!wasSyncing)
            UpdateStatusDisplay(item);
    }
}

void FolderListController::HandleErrors(const QVariantMap& payload)
{
    const QVariantList errors = payload.value(QStringLiteral("errors")).toList();
    for (const QVariant& element : errors) {
        const QString message = element.toMap().value(QStringLiteral("message")).toString();
        if (!message.contains(QLatin1String("Stopping folder"), Qt::CaseInsensitive))
            continue;
        const FolderListItemPtr item = ItemLookupDict.value(Extensions::ExtractBetweenParens(message));
        if (!item)
            return;
        item->State = QStringLiteral("error");
        QString reason;
        const int close = message.indexOf(QLatin1Char(')'));
        const QStringList pieces = message.mid(close).split(QStringLiteral("- "));
        if (pieces.size() > 1)
            reason = pieces.at(1);
        if (reason.contains(QLatin1String("path missing"), Qt::CaseInsensitive))
            reason = QStringLiteral("Folder path missing. Has folder been moved, renamed, or deleted?");
        if (reason.contains(QLatin1String("insufficient"), Qt::CaseInsensitive)
            || reason.contains(QLatin1String("space"), Qt::CaseInsensitive))
            reason = QStringLiteral("Not enough disk space remaining.");
        item->ErrorMessage = reason;
        UpdateStatusDisplay(item);
    }
}

QStringList FolderListController::ListedFolderIDs() const
{
    QStringList ids;
    ids.reserve(Model->Items.size());
    for (const ListItemPtr& listItem : std::as_const(Model->Items)) {
        if (auto item = std::dynamic_pointer_cast<FolderListItem>(listItem))
            ids.append(item->id);
    }
    return ids;
}

void FolderListController::ForceUpdateFolderStatuses()
{
    const QStringList ids = ListedFolderIDs();
    if (ids.isEmpty())
        return;
    FolderStatusCheck::GetInstance()->Check(ids, this);
}

void FolderListController::AskFolderStatusesAfresh()
{
    FolderStatusCheck::GetInstance()->CheckAfresh(ListedFolderIDs(), this);
}

void FolderListController::HandleForcedStatusUpdate(const QString& folderID, const QVariantMap& status)
{
    const FolderListItemPtr item = ItemLookupDict.value(folderID);
    if (!item)
        return;
    // A daemon error object is no status: it must not turn the folder green.
    if (status.contains(QStringLiteral("error")) && !status.contains(QStringLiteral("globalBytes")))
        return;
    const std::optional<bool> inSyncOrNone = InSyncTest(status);
    if (!inSyncOrNone)
        return;
    const bool inSync = *inSyncOrNone;
    const QString state = status.value(QStringLiteral("state"), QStringLiteral("idle")).toString();
    // The daemon says the folder is paused: whatever it reported of transfers before has ended.
    const bool saysPaused = SaysPaused(state) && !item->ResumeUnconfirmed;
    const bool transfersEnded = saysPaused && item->CurrentlySyncing();
    if (saysPaused)
        item->EndTransfers();
    // These answers come for every folder every few seconds and mostly repeat what the row shows.
    if (!transfersEnded && inSync == item->InSync && state == item->State)
        return;
    item->InSync = inSync;
    TakeState(*item, state);
    UpdateStatusDisplay(item);
}

void FolderListController::ShowStatesUnknown()
{
    for (const FolderListItemPtr& item : std::as_const(ItemLookupDict)) {
        item->State = QStringLiteral("unknown");
        item->InSync = false;
        item->PauseUnconfirmed = false;
        item->ResumeUnconfirmed = false;
        item->EndTransfers();
        UpdateStatusDisplay(item);
    }
}

void FolderListController::PauseStatusUpdate(const QString& folderID, bool paused)
{
    const FolderListItemPtr item = ItemLookupDict.value(folderID);
    if (!item)
        return;
    // The user's own pause shows at once, as the daemon will say it: no transfer goes on in a
    // paused folder. A resume shows at once too, as "resuming" (grey): what the daemon then does
    // with the folder is its next word, and its "paused" sent before the resume reached it is
    // not taken for one.
    if (paused) {
        HandlePause(*item);
        item->PauseUnconfirmed = true;
        item->ResumeUnconfirmed = false;
    } else {
        item->Paused = false;
        item->PauseUnconfirmed = false;
        item->ResumeUnconfirmed = true;
        item->State = kResuming;
    }
    UpdateStatusDisplay(item);
}

// ---- commands ----------------------------------------------------------------------------------

QStringList FolderListController::ContextMenuTexts(const FolderListItem& item) const
{
    return {QStringLiteral("View Status"), kShowFolderMsg(),
            item.Paused ? QStringLiteral("Unpause Folder") : QStringLiteral("Pause Folder"), QStringLiteral("-"),
            QStringLiteral("Remove Folder")};
}

void FolderListController::ContextMenuRequested(QMenu& menu, qint64 row, qint64)
{
    const FolderListItemPtr item = RowItem(row);
    if (!item)
        return;
    for (const QString& text : ContextMenuTexts(*item)) {
        if (text == QLatin1String("-"))
            menu.addSeparator();
        else
            menu.addAction(text);
    }
}

void FolderListController::ContextMenuItemSelected(QAction* action, qint64 row, qint64)
{
    const FolderListItemPtr item = RowItem(row);
    if (!item || !action)
        return;
    const QString text = action->text();
    auto is = [&text](const QString& caption) { return text.compare(caption, Qt::CaseInsensitive) == 0; };
    if (is(kShowFolderMsg())) {
        MainWindowHooks& hooks = MainWindowHooks::Get();
        if (hooks.revealFolderOnDisk)
            hooks.revealFolderOnDisk(item->Path);
    } else if (is(QStringLiteral("Edit Folder"))) {
        ShowFolderEdit(row);
    } else if (is(QStringLiteral("Remove Folder"))) {
        RemoveFolder(item);
    } else if (is(QStringLiteral("View Status"))) {
        ViewFolderStatus(row);
    } else if (is(QStringLiteral("Pause Folder")) || is(QStringLiteral("Unpause Folder"))) {
        PauseOrResumeFolder(item);
    }
}

void FolderListController::RowActionRequested(qint64 row)
{
    ViewFolderStatus(row);
}

void FolderListController::ViewFolderStatus(qint64 row)
{
    const FolderListItemPtr item = RowItem(row);
    if (item && MainWindowHooks::Get().viewFolderStatus)
        MainWindowHooks::Get().viewFolderStatus(item->data);
}

void FolderListController::ShowFolderEdit(qint64 row)
{
    const FolderListItemPtr item = RowItem(row);
    if (item && MainWindowHooks::Get().editFolder)
        MainWindowHooks::Get().editFolder(item->data);
}

void FolderListController::PauseOrResumeFolder(const FolderListItemPtr& item)
{
    Configuration* config = App::config ? App::config : Configuration::GetInstance();
    const std::shared_ptr<Folder> folder = config->GetFolderByID(item->id);
    if (!folder)
        return;
    // The configuration decides, whichever caption was chosen.
    const bool pause = !folder->paused;
    MainWindowHooks& hooks = MainWindowHooks::Get();
    if (hooks.pauseOrResumeFolder) {
        hooks.pauseOrResumeFolder(item->id, pause);
        return;
    }
    if (config->SetFolderPause(item->id, pause))
        PauseStatusUpdate(item->id, pause);
}

void FolderListController::RemoveFolder(const FolderListItemPtr& item)
{
    if (MainWindowHooks::Get().askUserRemoveFolder)
        MainWindowHooks::Get().askUserRemoveFolder(item->id);
}

// ---- sorting -------------------------------------------------------------------------------------

qint64 FolderListController::Compare(const QString& a, const QString& b) const
{
    const int order = a.compare(b, Qt::CaseInsensitive);
    if (order == 0)
        return 0;
    const qint64 ascending = order > 0 ? 1 : -1;
    return SortDirection == 1 ? ascending : -ascending;
}

qint64 FolderListController::SortByName(const ListItemPtr& a, const ListItemPtr& b) const
{
    return Compare(GetLabelOrID(static_cast<const FolderListItem&>(*a)), GetLabelOrID(static_cast<const FolderListItem&>(*b)));
}

qint64 FolderListController::SortByStatus(const ListItemPtr& a, const ListItemPtr& b) const
{
    return Compare(static_cast<const FolderListItem&>(*a).State, static_cast<const FolderListItem&>(*b).State);
}

void FolderListController::SortByStatusAndName()
{
    const qint64 kept = SortDirection;
    SortDirection = 1;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
    SortDirection = kept;
    Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByStatus(a, b); });
}

void FolderListController::DoSort(qint64 column)
{
    if (column == 0)
        Model->Sort([this](const ListItemPtr& a, const ListItemPtr& b) { return SortByName(a, b); });
    else if (column == 1)
        SortByStatusAndName();
}

void FolderListController::Sort(qint64 column, qint64 direction)
{
    SortDirection = direction;
    DoSort(column);
    PopulateView();
}

} // namespace tavrin
