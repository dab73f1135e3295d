#include "EventRate.h"

#include "DaemonModel.h"

#include <QJsonArray>

namespace {

const QStringList kFileNames = {QStringLiteral("Quarterly report.pdf"), QStringLiteral("IMG_2041.jpg"),
                                QStringLiteral("notes/meeting.txt"),    QStringLiteral("design/logo.svg"),
                                QStringLiteral("video/intro.mp4"),      QStringLiteral("budget.xlsx"),
                                QStringLiteral("IMG_2042.jpg"),         QStringLiteral("archive/2025.zip")};

// One pass over a folder: what a file arriving and a peer fetching one look like on the stream.
enum class Step { Syncing, Started, Progress, Finished, RemoteProgress, Completion, Idle, Summary, Count };

// A batch never runs long after a stall (a suspended process, a slow machine): the backlog is dropped.
constexpr qint64 kMaxBacklogSeconds = 1;

} // namespace

EventRate::EventRate(DaemonModel& model, QObject* parent)
    : QObject(parent)
    , mModel(model)
{
    mTimer.setInterval(kBatchIntervalMs);
    mTimer.setTimerType(Qt::PreciseTimer);
    connect(&mTimer, &QTimer::timeout, this, &EventRate::emitDue);
}

void EventRate::start()
{
    if (mRate <= 0)
        return;
    mEmitted = 0;
    mClock.start();
    mTimer.start();
}

void EventRate::stop()
{
    mTimer.stop();
}

void EventRate::emitDue()
{
    // Counted against the clock rather than per tick, so late timer ticks do not lower the rate.
    const qint64 due = mClock.elapsed() * mRate / 1000;
    if (due - mEmitted > kMaxBacklogSeconds * mRate)
        mEmitted = due - kMaxBacklogSeconds * mRate;
    while (mEmitted < due) {
        const qint64 appended = step();
        if (appended == 0) {
            // Nothing to report on (no folders yet): start counting afresh once there is.
            mEmitted = due;
            return;
        }
        mEmitted += appended;
    }
}

qint64 EventRate::step()
{
    QJsonArray folders;
    for (const auto& entry : mModel.folders())
        if (!entry.toObject().value(QStringLiteral("paused")).toBool())
            folders.append(entry);
    if (folders.isEmpty())
        return 0;
    // A step with nothing to say (a folder already in that state, no remote device) is passed
    // over; the summary that ends every pass always says something.
    const qint64 count = static_cast<qint64>(Step::Count);
    for (qint64 attempt = 0; attempt < count; ++attempt) {
        const qint64 appended = stepIn(folders);
        if (appended > 0)
            return appended;
    }
    return 0;
}

qint64 EventRate::stepIn(const QJsonArray& folders)
{
    const qint64 before = mModel.events().lastID();
    const qint64 count = static_cast<qint64>(Step::Count);
    // Every folder in turn goes through the whole pass, one event a step.
    const qint64 pass = mStep / count;
    const auto kind = static_cast<Step>(mStep % count);
    ++mStep;
    const QJsonObject folderEntry = folders.at(int(pass % folders.size())).toObject();
    const QString folder = folderEntry.value(QStringLiteral("id")).toString();
    QString device;
    const QJsonArray shared = folderEntry.value(QStringLiteral("devices")).toArray();
    for (const auto& d : shared) {
        const QString id = d.toObject().value(QStringLiteral("deviceID")).toString();
        if (!id.isEmpty() && id != mModel.myID()) {
            device = id;
            break;
        }
    }
    const QString file = kFileNames.at(int(pass % kFileNames.size()));
    const qint64 size = 200000 + (pass * 7919) % 4000000;

    switch (kind) {
    case Step::Syncing:
        mModel.setFolderState(folder, QStringLiteral("syncing"));
        break;
    case Step::Started:
        mModel.emitItemStarted(folder, file);
        break;
    case Step::Progress:
        mModel.emitDownloadProgress(
            QJsonObject{{folder, QJsonObject{{file, DaemonModel::ProgressEntry(size, size / 2)}}}});
        break;
    case Step::Finished: {
        DaemonModel::FolderFigures& figures = mModel.figures(folder);
        figures.lastFile = QJsonObject{{QStringLiteral("at"), EventLog::TimeText(EventLog::Now())},
                                       {QStringLiteral("filename"), file},
                                       {QStringLiteral("deleted"), false}};
        mModel.emitItemFinished(folder, file);
        break;
    }
    case Step::RemoteProgress:
        if (!device.isEmpty())
            mModel.emitRemoteDownloadProgress(device, folder, QJsonObject{{file, size / 131072 / 2 + 1}});
        break;
    case Step::Completion:
        if (!device.isEmpty())
            mModel.emitFolderCompletion(folder, device, 100);
        break;
    case Step::Idle:
        mModel.setFolderState(folder, QStringLiteral("idle"));
        break;
    case Step::Summary:
    case Step::Count:
        mModel.emitFolderSummary(folder);
        break;
    }
    return mModel.events().lastID() - before;
}
