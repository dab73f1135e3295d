#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>
#include <vector>

class ObserverInterface;

// A publisher. Observers are called in registration order, on the GUI thread.
class SubjectInterface {
public:
    virtual ~SubjectInterface();

    // Hands the payload to every live observer; nothing while the application is closing
    // (unless the subject publishes while closing). An observer that throws is traced and the
    // remaining observers still receive the payload.
    virtual void NotifyObservers(const QVariantMap& payload);
    // Appends; no duplicate check, so an observer registered twice is called twice.
    virtual void RegisterObserver(ObserverInterface* observer);
    // Removes the first entry that is this observer; safe from inside an observer's Update.
    virtual void RemoveObserver(ObserverInterface* observer);

    int ObserverCount() const;

protected:
    // Dotted name used in trace lines, such as "tavrin.Events".
    virtual QString SubjectName() const { return QStringLiteral("SubjectInterface"); }
    virtual bool PublishesWhileClosing() const { return false; }

private:
    struct Entry {
        ObserverInterface* observer;
        std::weak_ptr<void> alive;
    };
    std::vector<Entry> mObservers;
    // Notification passes under way (an observer may publish again from inside one).
    int mPassDepth = 0;
};
