/*
 * Measures how much processor time event deliveries take and writes a table of it, costliest
 * first, to the path named in an environment variable. Init switches the profile on; after that a
 * Scope around a delivery times it and adds the result to a row when it ends. Scopes nest as
 * deliveries do, and each row receives only the time not spent in inner scopes. The state is
 * shared without a lock, so scopes belong on the thread that called Init.
 */
#include "app/EventProfile.h"

#include "platform/WholeFile.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <ctime>

namespace tavrin {

namespace {

struct Row {
    qint64 count = 0;
    qint64 nanoseconds = 0;
};

// innermost is the head of a chain of live scopes, linked outwards through mOuter; it is null
// between deliveries.
struct ProfileState {
    QString path;
    QHash<QString, Row> rows;
    QElapsedTimer sinceStart;
    qint64 lastWriteMs = 0;
    EventProfile::Scope* innermost = nullptr;
};

// Processor time of the calling thread: time spent waiting inside a delivery is not counted.
qint64 ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ProfileState& state()
{
    static ProfileState s;
    return s;
}

// Receivers alike in class, parent class, name and event type share a row, and timers must also
// agree in interval. A QTimer named "tick" under a MainWindow gives "QTimer<MainWindow tick type 1
// every 500 ms".
QString KeyOf(QObject* receiver, QEvent* event)
{
    QString key = receiver ? QString::fromLatin1(receiver->metaObject()->className()) : QStringLiteral("-");
    if (receiver && receiver->parent())
        key += QLatin1Char('<') + QString::fromLatin1(receiver->parent()->metaObject()->className());
    if (receiver && !receiver->objectName().isEmpty())
        key += QLatin1Char(' ') + receiver->objectName();
    key += QStringLiteral(" type ") + QString::number(int(event->type()));
    if (auto* timer = qobject_cast<QTimer*>(receiver))
        key += QStringLiteral(" every ") + QString::number(timer->interval()) + QStringLiteral(" ms");
    return key;
}

void Write()
{
    ProfileState& s = state();
    QList<QPair<QString, Row>> sorted;
    // Rows hold no nested time, so this sum counts no stretch twice.
    qint64 total = 0;
    for (auto it = s.rows.cbegin(); it != s.rows.cend(); ++it) {
        sorted.append({it.key(), it.value()});
        total += it.value().nanoseconds;
    }
    std::sort(sorted.begin(), sorted.end(),
              [](const auto& a, const auto& b) { return a.second.nanoseconds > b.second.nanoseconds; });
    QByteArray text = "after " + QByteArray::number(s.sinceStart.elapsed()) + " ms: "
                      + QByteArray::number(total / 1000) + " us of processor time in events\n";
    for (const auto& [key, row] : sorted)
        text += QByteArray::number(row.nanoseconds / 1000).rightJustified(10) + " us "
                + QByteArray::number(row.count).rightJustified(8) + "x  " + key.toUtf8() + '\n';
    tavrin::WholeFile::Write(s.path, text);
}

} // namespace

bool EventProfile::OnMainThread()
{
    return QThread::currentThread() == sMainThread;
}

void EventProfile::Init()
{
    const QString path = qEnvironmentVariable("TAVRIN_EVENT_PROFILE");
    sOn = !path.isEmpty();
    if (!sOn)
        return;
    // The thread that calls Init is the one OnMainThread compares with from then on.
    sMainThread = QThread::currentThread();
    state().path = path;
    state().sinceStart.start();
}

// The key is built now, not at the end, because the receiver may be deleted during its own
// delivery.
EventProfile::Scope::Scope(QObject* receiver, QEvent* event)
    : mKey(KeyOf(receiver, event))
    , mOuter(state().innermost)
{
    state().innermost = this;
    // Read last, so building the key is not charged to this row; it falls into the outer
    // delivery's time.
    mStartNs = ThreadCpuNs();
}

EventProfile::Scope::~Scope()
{
    ProfileState& s = state();
    const qint64 spent = ThreadCpuNs() - mStartNs;
    s.innermost = mOuter;
    // The outer scope is told the whole time, inner scopes included, so it subtracts its direct
    // children only. If an outer delivery takes 10 ms and one inside it 4 ms, the rows gain 6 and
    // 4.
    if (mOuter)
        mOuter->mNestedNs += spent;
    Row& row = s.rows[mKey];
    ++row.count;
    row.nanoseconds += qMax<qint64>(0, spent - mNestedNs);
    // Looked at only as a scope ends: the first report comes no sooner than 10 s after Init, and
    // an idle application writes none.
    if (s.sinceStart.elapsed() - s.lastWriteMs >= 10000) {
        s.lastWriteMs = s.sinceStart.elapsed();
        Write();
    }
}

} // namespace tavrin
