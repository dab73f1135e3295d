/*
 * Receives payloads from four publishers through Update, makes activity rows of them and passes
 * daemon events on to the main window's lists or the invitation handlers. An item is filled
 * completely before AddItem puts it into the shared model, notes its arrival and shows it through
 * the controller if there is one. AddItem also enforces the row limit. The single instance
 * registers itself when it is constructed, so rows gather from then on even with no activity
 * window open.
 */
#include "ui/activity/ActivityTracker.h"

#include "base/App.h"
#include "ui/activity/Invitations.h"
#include "base/Logger.h"
#include "common/DaemonTime.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "daemonclient/Errors.h"
#include "daemonclient/Events.h"
#include "daemonclient/RejectedEvents.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityListController.h"
#include "ui/activity/ActivityListItem.h"
#include "ui/widgets/Extensions.h"

#include <QVariantList>

namespace tavrin {

namespace {

// Creates the logger if App::logging is still unset and leaves it there, so later users of that
// pointer get the same one.
Logger* ApplicationLog()
{
    if (!App::logging)
        App::logging = Logger::GetInstance();
    return App::logging;
}

// Accepts a DaemonTime, a QDateTime or an ISO text. Absent, null and unparsable text give an
// invalid date, for which SetTime shows the current time; any other kind throws.
QDateTime DateOf(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.metaType() == QMetaType::fromType<DaemonTime>())
        return value.value<DaemonTime>().toDateTime();
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    throw RuntimeException(QStringLiteral("The time is not a date"));
}

// Absent and null both give the fallback, a map or list throws, and other kinds are converted by
// toString.
QString TextOf(const QVariantMap& map, const QString& key, const QString& fallback)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->isNull())
        return fallback;
    if (it->typeId() == QMetaType::QVariantMap || it->typeId() == QMetaType::QVariantList)
        throw RuntimeException(QStringLiteral("The value \"%1\" is not a text").arg(key));
    return it->toString();
}

// InstallActivityHooks has to set the routes before events arrive. An empty one throws here with
// the list's name, where calling it would only raise std::bad_function_call.
void Require(const std::function<void(const EventItem&)>& route, const EventItem& event, const char* list)
{
    if (!route)
        throw NilObjectException(QStringLiteral("No %1 to take the event").arg(QLatin1String(list)));
    route(event);
}

} // namespace

ActivityTracker* ActivityTracker::GetInstance()
{
    // The pointer is assigned once the constructor has returned, so nothing the constructor calls
    // may ask for the instance: that would start a second tracker.
    if (!mActivity)
        mActivity = new ActivityTracker();
    return mActivity;
}

void ActivityTracker::ResetForTests()
{
    delete mActivity;
    // Without this, HasInstance would stay true and GetInstance would hand out the deleted object.
    mActivity = nullptr;
}

ActivityTracker::ActivityTracker()
{
    App::tracelog(QStringLiteral("ActivityTracker.Constructor"));
    // Has to exist before the registrations, since from then on a payload can reach AddItem, which
    // writes to it.
    List = std::make_shared<ListModel>();
    ApplicationLog()->RegisterObserver(this);
    Events::GetInstance()->RegisterObserver(this);
    Errors::GetInstance()->RegisterObserver(this);
    RejectedEvents::GetInstance()->RegisterObserver(this);
}

ActivityTracker::~ActivityTracker()
{
    // Only tests destroy the tracker; its publishers skip it from then on (alive token).
}

// The filter in front of the switch in ParseEvents, where each of these types has a case. A new
// type needs an entry in both places, or its events are dropped.
const QList<EventTypes>& ActivityTracker::RelevantEvents()
{
    static const QList<EventTypes> relevant{StateChanged,   ItemFinished,       ItemStarted,   FolderSummary,
                                            DeviceConnected, DeviceDisconnected, FolderErrors, FolderRejected,
                                            DeviceRejected,  RemoteDownloadProgress, DownloadProgress,
                                            FolderCompletion};
    return relevant;
}

// The keys present choose the parsers, and the tests are independent: a payload with both events
// and errors goes through both, events first. An exception in one keeps the later ones from
// running.
void ActivityTracker::Update(const QVariantMap& payload)
{
    if (payload.contains(QStringLiteral("events")))
        ParseEvents(payload);
    if (payload.contains(QStringLiteral("errors")))
        ParseErrors(payload);
    if (payload.contains(QStringLiteral("logEntryText")))
        ParseLogEntry(payload);
}

bool ActivityTracker::EventIsRelevant(EventTypes type) const
{
    return RelevantEvents().contains(type);
}

void ActivityTracker::ParseEvents(const QVariantMap& payload)
{
    const ActivityHooks& hooks = ActivityHooks::Get();
    // Read through a const list: the payload still shares it, and a detach would copy it whole.
    const EventItemList events = EventItem::FromPayload(payload);
    // Handled in payload order. When one event throws, the rows of those before it stay and those
    // after it are not reached.
    for (const EventItemPtr& event : events) {
        if (!event || !EventIsRelevant(event->type))
            continue;
        switch (event->type) {
        // These four only go to the folder list and leave no row in the activity list.
        case StateChanged:
        case FolderSummary:
        case DownloadProgress:
        case RemoteDownloadProgress:
            Require(hooks.folderListEvent, *event, "folder list");
            break;
        case ItemFinished:
        case ItemStarted:
            HandleEvent(*event);
            break;
        // The row is added before the event is routed, so it is kept even if the device list
        // throws. Folder errors follow the same order.
        case DeviceConnected:
        case DeviceDisconnected:
            HandleEvent(*event);
            Require(hooks.deviceListEvent, *event, "device list");
            break;
        case FolderErrors:
            HandleEvent(*event);
            Require(hooks.folderListEvent, *event, "folder list");
            break;
        case FolderRejected:
            tavrin::Invitations::HandleFolderInvite(*event);
            break;
        case DeviceRejected:
            tavrin::Invitations::HandleDeviceInvite(*event);
            break;
        case FolderCompletion:
            tavrin::Invitations::HandleFolderCompletionEvent(*event);
            break;
        default:
            break;
        }
    }
}

// The item joins the list only at the very end, so an event of another type, or one whose Make
// method throws, leaves the list unchanged.
void ActivityTracker::HandleEvent(const EventItem& event)
{
    auto item = std::make_shared<ActivityListItem>();
    item->SetTime(event.time.toDateTime());
    switch (event.type) {
    case ItemFinished:
        item->MakeItemFinishedActivity(event);
        break;
    case ItemStarted:
        item->MakeItemStartedActivity(event);
        break;
    case DeviceConnected:
        item->MakeDeviceConnectedActivity(event);
        break;
    case DeviceDisconnected:
        item->MakeDeviceDisconnectedActivity(event);
        break;
    case FolderErrors:
        item->MakeFolderErrorsActivity(event);
        break;
    default:
        return;
    }
    AddItem(item);
}

void ActivityTracker::ParseErrors(const QVariantMap& payload)
{
    const QVariant errors = payload.value(QStringLiteral("errors"));
    if (errors.typeId() != QMetaType::QVariantList)
        throw RuntimeException(QStringLiteral("The daemon errors are not a list"));
    // Entries are added one at a time: if the third is malformed, the first two rows are already
    // in the list.
    for (const QVariant& entry : errors.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            throw RuntimeException(QStringLiteral("A daemon error is not a dictionary"));
        const QVariantMap error = entry.toMap();
        auto item = std::make_shared<ActivityListItem>();
        item->Type = ActivityTypes::DaemonError;
        // Has to come before the detail text, which quotes SQLTimeText. Without a time in the
        // report that is the current time.
        item->SetTime(DateOf(error.value(QStringLiteral("when"))));
        item->rowText = QStringLiteral("Error: ") + TextOf(error, QStringLiteral("message"), QStringLiteral("<unknown>"));
        item->expandedText = item->rowText + Extensions::ToText(Extensions::EndOfLine::Platform)
                             + QStringLiteral("Time: ") + item->SQLTimeText;
        AddItem(item);
    }
}

void ActivityTracker::ParseLogEntry(const QVariantMap& payload)
{
    auto item = std::make_shared<ActivityListItem>();
    item->SetTime(DateOf(payload.value(QStringLiteral("date"))));
    const QVariant severity = payload.value(QStringLiteral("severity"));
    // A missing or null severity counts as 6, which maps to LogInformational.
    item->Type = LogLevelToActivityType(severity.isValid() && !severity.isNull() ? severity.toLongLong() : 6);
    const QString text = TextOf(payload, QStringLiteral("logEntryText"), QString());
    const qsizetype bracket = text.indexOf(QLatin1Char('['));
    // Drops whatever stands before the first bracket: "10:15 [Info] Ready" becomes "[Info] Ready".
    // A text without a bracket is shown whole, and the details keep the full text in both cases.
    item->rowText = bracket < 0 ? text : text.mid(bracket);
    item->expandedText = text;
    AddItem(item);
}

// Levels 0 to 7 are the syslog severities, with 8 added for success. Level 6 and numbers outside 0
// to 8 take the default.
ActivityTypes ActivityTracker::LogLevelToActivityType(qint64 level) const
{
    switch (level) {
    case 0: return ActivityTypes::LogEmergency;
    case 1: return ActivityTypes::LogAlert;
    case 2: return ActivityTypes::LogCritical;
    case 3: return ActivityTypes::LogError;
    case 4: return ActivityTypes::LogWarning;
    case 5: return ActivityTypes::LogNotice;
    case 7: return ActivityTypes::LogDebug;
    case 8: return ActivityTypes::LogSuccess;
    default: return ActivityTypes::LogInformational;
    }
}

// Adds to the model first, then to the view, and trims last. With 5000 rows held, the next makes
// 5001, and one pass of the loop removes the oldest from the queue, the model and the view.
void ActivityTracker::AddItem(const ListItemPtr& item)
{
    List->AddItem(item);
    mArrivals.push_back(item);
    if (Controller)
        Controller->AddItemToViewOnly(item);
    // A busy daemon would otherwise grow the list without end: the oldest rows go.
    while (qsizetype(mArrivals.size()) > kMaxRows) {
        // Held in a local so the item outlives its removal from the queue and the model; the view
        // still has to be searched for it.
        const ListItemPtr oldest = std::move(mArrivals.front());
        mArrivals.pop_front();
        RemoveFromList(*List, oldest);
        if (Controller)
            Controller->RemoveItemFromViewOnly(oldest);
    }
}

void ActivityTracker::RemoveFromList(ListModel& model, const ListItemPtr& item)
{
    // Rows arrive in order, so unless the user sorted the list the oldest one is the first.
    for (QList<ListItemPtr>* items : {&model.Items, &model.FilteredSet}) {
        // Looking at the front first spares a search through up to thousands of rows. removeOne
        // does nothing if a list lacks the item, so the two lists need not hold the same rows.
        if (!items->isEmpty() && items->constFirst() == item)
            items->removeFirst();
        else
            items->removeOne(item);
    }
}

} // namespace tavrin
