#pragma once

#include "common/EventTypes.h"
#include "base/ObserverInterface.h"
#include "ui/activity/ActivityTypes.h"
#include "ui/widgets/ListModel.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <deque>

namespace tavrin {

class ActivityListController;
class EventItem;

// Turns daemon events, daemon error reports and application log entries into activity rows,
// keeps every row for the life of the process, and routes each daemon event to the list or
// handler that reacts to it. Observes the application log, the event stream, the errors and the
// rejected events. It catches nothing: a failure ends the payload and goes back to its publisher.
class ActivityTracker : public ObserverInterface {
public:
    static ActivityTracker* GetInstance();
    static bool HasInstance() { return mActivity != nullptr; }
    // Tests only: unregisters and drops the tracker so the next GetInstance starts fresh.
    static void ResetForTests();

    void Update(const QVariantMap& payload) override;

    virtual void AddItem(const ListItemPtr& item);
    virtual bool EventIsRelevant(EventTypes type) const;
    // Makes and adds the row of an ItemFinished, ItemStarted, DeviceConnected,
    // DeviceDisconnected or FolderErrors event.
    virtual void HandleEvent(const EventItem& event);
    virtual ActivityTypes LogLevelToActivityType(qint64 level) const;
    virtual void ParseErrors(const QVariantMap& payload);
    virtual void ParseEvents(const QVariantMap& payload);
    virtual void ParseLogEntry(const QVariantMap& payload);

    // The newest rows, at most kMaxRows, in the order added; shared with the open Activity list's
    // controller. The oldest row goes when a new one would exceed the limit.
    ListModelPtr List;
    static constexpr qsizetype kMaxRows = 5000;
    // The controller of the open Activity list; set and cleared by that controller.
    QPointer<ActivityListController> Controller;

    static const QList<EventTypes>& RelevantEvents();

private:
    static void RemoveFromList(ListModel& model, const ListItemPtr& item);

    // The rows of List in the order they arrived, whatever order the user sorted List into.
    std::deque<ListItemPtr> mArrivals;

    ActivityTracker();
    ~ActivityTracker() override;

    static inline ActivityTracker* mActivity = nullptr;
};

} // namespace tavrin
