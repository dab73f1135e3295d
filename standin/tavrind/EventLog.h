#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>

// The daemon's event buffer: numbered events kept in order, the newest last. IDs start at 1 and
// start again at 1 after a reset (a daemon restart); the global ID keeps counting.
class EventLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultCapacity = 1000;
    explicit EventLog(int capacity = kDefaultCapacity, QObject* parent = nullptr);

    // How many events are kept; a smaller bound drops the oldest at once.
    int capacity() const { return mCapacity; }
    void setCapacity(int capacity);

    // Appends an event and returns it as served. A missing time is now.
    QJsonObject append(const QString& type, const QJsonValue& data, const QDateTime& time = {});
    // Events with an ID above since, oldest first; at most limit of the newest when limit > 0;
    // only the given types when types is not empty.
    QJsonArray since(qint64 since, int limit, const QStringList& types) const;
    qint64 lastID() const { return mNextID - 1; }
    void reset();

    static QString TimeText(const QDateTime& time);
    // The time now in the system's time zone as it was when the daemon started, as a daemon
    // keeps it: read from the zone's data, not from the C library's local time, which looks at
    // the zone file again at every call (a post of thousands of folders makes several events each).
    static QDateTime Now();

signals:
    void appended(const QJsonObject& event);

private:
    int mCapacity;
    qint64 mNextID = 1;
    qint64 mNextGlobalID = 1;
    QList<QJsonObject> mEvents;
};
