/*
 * Numbers events, keeps the newest in a bounded buffer and announces each one by signal. Appending
 * stamps and stores an event, then trims the oldest; queries search the buffer by ID. That search
 * relies on IDs rising along the buffer, so only the end may grow and only the front may shrink.
 */
#include "EventLog.h"

#include <QTimeZone>

#include <algorithm>

EventLog::EventLog(int capacity, QObject* parent)
    : QObject(parent)
    , mCapacity(capacity)
{
}

void EventLog::setCapacity(int capacity)
{
    mCapacity = qMax(1, capacity);
    if (mEvents.size() > mCapacity)
        mEvents.remove(0, mEvents.size() - mCapacity);
}

QDateTime EventLog::Now()
{
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return QDateTime::currentDateTimeUtc().toTimeZone(zone);
}

QString EventLog::TimeText(const QDateTime& time)
{
    // RFC 3339 with fractional seconds and a numeric offset, as the daemon writes its times.
    const QDateTime local = time.toOffsetFromUtc(time.offsetFromUtc());
    // Qt gives milliseconds only; the literal zeros pad them to six digits, so 7 ms reads .007000.
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz000"));
    const int offset = local.offsetFromUtc();
    // Working on the absolute offset keeps the sign out of the division: -12600 s is 210 minutes,
    // written -03:30.
    const int minutes = qAbs(offset) / 60;
    text += QStringLiteral("%1%2:%3")
                .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return text;
}

QJsonObject EventLog::append(const QString& type, const QJsonValue& data, const QDateTime& time)
{
    QJsonObject event{{QStringLiteral("id"), mNextID++},
                      {QStringLiteral("globalID"), mNextGlobalID++},
                      {QStringLiteral("time"), TimeText(time.isValid() ? time : Now())},
                      {QStringLiteral("type"), type},
                      {QStringLiteral("data"), data}};
    mEvents.append(event);
    if (mEvents.size() > mCapacity)
        mEvents.remove(0, mEvents.size() - mCapacity);
    // Emitted after storing, so a directly connected slot that queries the log already finds this
    // event.
    emit appended(event);
    return event;
}

QJsonArray EventLog::since(qint64 since, int limit, const QStringList& types) const
{
    // IDs grow along the buffer: a long poll of a large buffer starts at the first newer one.
    const auto first = std::partition_point(mEvents.cbegin(), mEvents.cend(), [since](const QJsonObject& event) {
        return event.value(QStringLiteral("id")).toInteger() <= since;
    });
    QList<QJsonObject> picked;
    for (auto it = first; it != mEvents.cend(); ++it) {
        const QJsonObject& event = *it;
        if (!types.isEmpty() && !types.contains(event.value(QStringLiteral("type")).toString()))
            continue;
        picked.append(event);
    }
    // Keeps the tail: with 7, 8 and 9 picked and a limit of 2, 8 and 9 are returned and 7 is
    // skipped.
    if (limit > 0 && picked.size() > limit)
        picked = picked.mid(picked.size() - limit);
    QJsonArray out;
    for (const auto& event : picked)
        out.append(event);
    return out;
}

void EventLog::reset()
{
    // Clearing must go with the ID restart; old events left in front of a new ID 1 would break the
    // search order.
    mEvents.clear();
    mNextID = 1;
}
