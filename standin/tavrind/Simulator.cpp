/*
 * A repeating timer drives the demo through tick(): once the model's configuration lists the
 * simulated peer, each step connects it, offers folders, starts rounds of pulls and moves the
 * running pulls on. A pull sits in mTransfers while it moves and in mHeld while its folder is
 * paused; the folder's figures in the model hold the matching needed entries, joined to the pulls
 * by file name. Time is counted in steps (mTicks), so a shorter interval speeds everything up
 * alike. start() settles the peer's ID and clears the lists before the first step, and stop() ends
 * the steps and drops the pulls.
 */
#include "Simulator.h"

#include "DaemonModel.h"

#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QJsonArray>
#include <QRandomGenerator>

namespace {
const QString kPeerName = QStringLiteral("Studio Mac");
const QString kPeerAddress = QStringLiteral("tcp://192.0.2.10:21100");
// A folder has at most one pull per name at a time, since startRound() skips names the folder
// already needs; a name may come up again in a later round.
const QStringList kFileNames = {QStringLiteral("Quarterly report.pdf"), QStringLiteral("IMG_2041.jpg"),
                                QStringLiteral("notes/meeting.txt"),    QStringLiteral("design/logo.svg"),
                                QStringLiteral("video/intro.mp4"),      QStringLiteral("budget.xlsx"),
                                QStringLiteral("IMG_2042.jpg"),         QStringLiteral("archive/2025.zip")};
const QStringList kFolderLabels = {QStringLiteral("Shared Photos"), QStringLiteral("Team Documents"),
                                   QStringLiteral("Client Deliveries")};
// A paused folder's summary goes out again once its cut-off pulls have long gone quiet: a client
// that shows a folder as busy for a while after its last progress report (the application: half a
// minute) then shows it paused. Steps, one a second in the demo.
constexpr qint64 kSettleSteps = 40;
} // namespace

// The pause signal stays connected for the object's whole life, so pauseChanged() is also called
// while the simulator is stopped.
Simulator::Simulator(DaemonModel& model, QObject* parent)
    : QObject(parent)
    , mModel(model)
{
    // One step a second; tests shorten it.
    const int tick = qEnvironmentVariableIntValue("TAVRIND_SIMULATE_TICK_MS");
    // An unset, unreadable, zero or negative value gives one second.
    mTimer.setInterval(tick > 0 ? tick : 1000);
    connect(&mTimer, &QTimer::timeout, this, &Simulator::tick);
    connect(&mModel, &DaemonModel::folderPauseChanged, this, &Simulator::pauseChanged);
}

void Simulator::start()
{
    // The remote device keeps its identity across runs, like a real peer would.
    const QString file = QDir(mModel.home()).filePath(QStringLiteral("simulated-peer-id"));
    // What was read counts only if it passes as a device ID; otherwise a new one replaces it. The
    // newline written below comes off again here through trimmed().
    mPeerID = QString::fromUtf8(tavrin::platform::RegularFile::Read(file).bytes).trimmed();
    if (!ConfigFile::IsValidDeviceID(mPeerID)) {
        mPeerID = ConfigFile::GenerateDeviceID();
        tavrin::WholeFile::Write(file, mPeerID.toUtf8() + '\n', nullptr, ConfigFile::OwnerOnlyPermissions());
    }
    mModel.setDiscovery(mPeerID, QJsonArray{kPeerAddress, QStringLiteral("tcp://[2001:db8::10]:21100")});
    // mOffered is not reset: the limit of six folder offers and the numbering of their IDs run on
    // over a stop and a new start.
    mTicks = 0;
    mConnectedAt = 0;
    // With this empty, each shared folder gets a round at once after the peer connects, as on the
    // first run.
    mSynced.clear();
    mTransfers.clear();
    mHeld.clear();
    mReportAt.clear();
    mTimer.start();
}

void Simulator::stop()
{
    mTimer.stop();
    mTransfers.clear();
    mHeld.clear();
    mReportAt.clear();
}

void Simulator::pauseChanged(const QString& folder, bool paused)
{
    // While stopped there are no pulls to hold or resume, and an entry made now would be cleared
    // by start() anyway.
    if (!mTimer.isActive())
        return;
    if (paused) {
        // Its pulls end now: each finishes with the reason, no progress follows, and what they
        // fetched is kept for when the folder resumes. It still needs those files.
        QList<Transfer> still;
        for (const Transfer& t : std::as_const(mTransfers)) {
            if (t.folder != folder) {
                still.append(t);
                continue;
            }
            // The copy keeps its done count, so the pull later goes on from that byte and not from
            // zero.
            mHeld.append(t);
            mModel.emitItemFinished(folder, t.file, QStringLiteral("folder paused"));
        }
        mTransfers = still;
        // This puts every needed entry at "rest", provided the model already shows the folder as
        // paused when it sends the signal.
        updateSections(folder);
        // Paused at step 100, the folder is reported again at step 140. A second pause before then
        // replaces the entry and starts the wait afresh.
        mReportAt.insert(folder, mTicks + kSettleSteps);
        return;
    }
    mReportAt.remove(folder);
    // Resumed: it takes up the files it still needs where their pulls stopped.
    QSet<QString> needed;
    // The model's list decides what resumes: a held pull of this folder whose file is no longer
    // needed is dropped.
    for (const auto& entry : mModel.figures(folder).needed)
        needed.insert(entry.toObject().value(QStringLiteral("name")).toString());
    QList<Transfer> held;
    QList<Transfer> resumed;
    for (const Transfer& t : std::as_const(mHeld)) {
        // Pulls of folders removed since are dropped.
        if (t.folder != folder && mModel.hasFolder(t.folder))
            held.append(t);
        else if (needed.contains(t.file))
            resumed.append(t);
    }
    mHeld = held;
    // With no pull to take up, the state must stay as it is: advance() sets a folder idle when one
    // of its pulls finishes, so "syncing" without a pull would linger.
    if (resumed.isEmpty())
        return;
    mModel.setFolderState(folder, QStringLiteral("syncing"));
    for (const Transfer& t : std::as_const(resumed)) {
        mTransfers.append(t);
        mModel.emitItemStarted(folder, t.file);
    }
    updateSections(folder);
    mModel.emitFolderSummary(folder);
}

void Simulator::reportSettled()
{
    // The map is ordered by folder, not by step, so an entry that is not yet due does not end the
    // search. erase() returns the next entry, which is why the iterator is advanced only for
    // entries that stay.
    for (auto it = mReportAt.begin(); it != mReportAt.end();) {
        if (it.value() > mTicks) {
            ++it;
            continue;
        }
        // The folder may have changed since the entry was made; a missing paused value reads as
        // false and sends nothing.
        if (mModel.folder(it.key()).value(QStringLiteral("paused")).toBool())
            mModel.emitFolderSummary(it.key());
        it = mReportAt.erase(it);
    }
}

// Tells whether enough offers of this type wait for an answer to hold back another: one for a
// device, two for folders. With one folder offer waiting, a second may still come.
bool Simulator::pendingRejected(const QString& type) const
{
    int count = 0;
    for (const auto& event : mModel.rejectedJson())
        if (event.toObject().value(QStringLiteral("type")).toString() == type)
            ++count;
    return type == QLatin1String("DeviceRejected") ? count > 0 : count >= 2;
}

void Simulator::tick()
{
    ++mTicks;
    // Done before the checks below, so paused folders are reported even while the peer is
    // unconfigured or disconnected.
    if (!mReportAt.isEmpty())
        reportSettled();
    // Looked up afresh at each step, because the peer can be added to or removed from the
    // configuration while the demo runs.
    bool configured = false;
    for (const auto& device : mModel.devices())
        configured = configured || device.toObject().value(QStringLiteral("deviceID")).toString() == mPeerID;
    if (!configured) {
        // Due at steps 3, 23, 43 and so on, but skipped while an earlier offer still waits.
        if (mTicks % 20 == 3 && !pendingRejected(QStringLiteral("DeviceRejected")))
            offerDevice();
        return;
    }
    // Connecting waits for a step divisible by three: a peer that is unpaused at step 10 is back
    // at step 12.
    if (!mModel.isConnected(mPeerID) && !mModel.isPaused(mPeerID) && mTicks % 3 == 0) {
        mModel.setConnected(mPeerID, true, kPeerAddress);
        mConnectedAt = mTicks;
    }
    if (mModel.isPaused(mPeerID) && mModel.isConnected(mPeerID))
        mModel.setConnected(mPeerID, false);
    // Without a connection advance() is not reached, so running pulls stand still and go on after
    // the next connect.
    if (!mModel.isConnected(mPeerID))
        return;
    // The first folder offer comes soon after connecting, so a demo shows one early; then now and then.
    const qint64 connectedFor = mTicks - mConnectedAt;
    // Due 4, 49, 94 and so on steps after connecting. A turn missed because two offers wait is not
    // made up; the next comes 45 steps later.
    if (connectedFor % 45 == 4 && mOffered < 6 && !pendingRejected(QStringLiteral("FolderRejected")))
        offerFolder();

    // Folders shared with the peer receive a few files now and then.
    for (const auto& value : mModel.folders()) {
        const QJsonObject folder = value.toObject();
        const QString id = folder.value(QStringLiteral("id")).toString();
        if (folder.value(QStringLiteral("paused")).toBool())
            continue;
        bool shared = false;
        for (const auto& d : folder.value(QStringLiteral("devices")).toArray())
            shared = shared || d.toObject().value(QStringLiteral("deviceID")).toString() == mPeerID;
        bool busy = false;
        for (const auto& t : mTransfers)
            busy = busy || t.folder == id;
        // A folder syncs at once when the peer connects, then again after a short rest.
        const bool first = !mSynced.contains(id);
        // One round per folder at a time. After the first, an idle folder has a one in three
        // chance at each step, so it rests about three steps on average.
        if (shared && !busy && (first || QRandomGenerator::global()->bounded(3) == 0)) {
            mSynced.insert(id);
            startRound(id);
        }
    }
    // Runs after the rounds are started, so a new pull already makes its first progress in the
    // same step.
    advance();
    // Small outgoing traffic: index exchanges and keep-alives.
    mModel.addTraffic(mPeerID, 120, 300 + QRandomGenerator::global()->bounded(2000));
}

void Simulator::offerDevice()
{
    // This only records the request; tick() takes the peer as accepted once its ID is among the
    // configured devices.
    mModel.addRejected(QStringLiteral("DeviceRejected"), QJsonObject{{QStringLiteral("address"), kPeerAddress},
                                                                     {QStringLiteral("device"), mPeerID},
                                                                     {QStringLiteral("name"), kPeerName}});
}

void Simulator::offerFolder()
{
    // Six offers go through the three labels twice. The running number keeps the IDs of one
    // process apart even if the random parts agree, so it is raised only after both uses.
    const QString label = kFolderLabels.at(mOffered % kFolderLabels.size());
    const QString id = QStringLiteral("sim%1-%2").arg(mOffered).arg(QRandomGenerator::global()->bounded(10000, 99999));
    ++mOffered;
    mModel.addRejected(QStringLiteral("FolderRejected"), QJsonObject{{QStringLiteral("device"), mPeerID},
                                                                     {QStringLiteral("folder"), id},
                                                                     {QStringLiteral("folderLabel"), label}});
}

void Simulator::startRound(const QString& folder)
{
    auto* random = QRandomGenerator::global();
    const int count = 1 + random->bounded(3);
    DaemonModel::FolderFigures& figures = mModel.figures(folder);
    mModel.setFolderState(folder, QStringLiteral("syncing"));
    for (int i = 0; i < count; ++i) {
        Transfer t;
        t.folder = folder;
        t.file = kFileNames.at(random->bounded(kFileNames.size()));
        // The name is the key by which advance() removes a needed entry, so two pulls of one name
        // in a folder would lose both entries when the first finished. A round may thus start
        // fewer files than count.
        bool duplicate = false;
        for (const auto& entry : figures.needed)
            duplicate = duplicate || entry.toObject().value(QStringLiteral("name")).toString() == t.file;
        if (duplicate)
            continue;
        // 200,000 to 4,199,999 bytes. At the 150,000 to 749,999 bytes advance() moves per step, a
        // file of 4,000,000 takes between 6 and 27 steps.
        t.size = 200000 + random->bounded(4000000);
        mTransfers.append(t);
        // The global figures grow when a pull starts and the local ones when it finishes; the gap
        // between them is what advance() turns into a percentage.
        figures.globalBytes += t.size;
        figures.globalFiles += 1;
        figures.needed.append(QJsonObject{{QStringLiteral("name"), t.file},
                                          {QStringLiteral("size"), t.size},
                                          {QStringLiteral("modified"), EventLog::TimeText(EventLog::Now())},
                                          {QStringLiteral("sequence"), ++figures.sequence}});
        mModel.emitItemStarted(folder, t.file);
    }
    // The entries added above have no section yet, so this comes before the summary.
    updateSections(folder);
    mModel.emitFolderSummary(folder);
}

void Simulator::updateSections(const QString& folder)
{
    DaemonModel::FolderFigures& figures = mModel.figures(folder);
    // A paused folder pulls nothing and queues nothing: all it needs waits.
    const bool pulling = !mModel.folder(folder).value(QStringLiteral("paused")).toBool();
    QJsonArray needed;
    for (int i = 0; i < figures.needed.size(); ++i) {
        QJsonObject entry = figures.needed.at(i).toObject();
        // Sections go by place in the list: of three entries the first is in progress, the second
        // queued and the third at rest. They do not steer the pulls, which advance() moves all
        // together.
        entry.insert(QStringLiteral("section"), pulling && i == 0 ? QStringLiteral("progress")
                                                : pulling && i == 1 ? QStringLiteral("queued")
                                                                    : QStringLiteral("rest"));
        needed.append(entry);
    }
    figures.needed = needed;
}

void Simulator::advance()
{
    if (mTransfers.isEmpty())
        return;
    QJsonObject progress;
    QStringList finishedFolders;
    QList<Transfer> finishedItems;
    QList<Transfer> still;
    // t is a copy: its new done count survives only through still, which replaces mTransfers
    // below.
    for (auto t : mTransfers) {
        const qint64 step = 150000 + QRandomGenerator::global()->bounded(600000);
        const qint64 before = t.done;
        // The cap makes the last step end exactly at the size, and the traffic counts what was
        // really left: at 900,000 of 1,000,000 a step of 300,000 adds 100,000.
        t.done = qMin(t.size, t.done + step);
        mModel.addTraffic(mPeerID, t.done - before, 0);
        // The folder's object comes out as a copy, empty for its first file, and has to be put
        // back after the change.
        QJsonObject files = progress.value(t.folder).toObject();
        files.insert(t.file, DaemonModel::ProgressEntry(t.size, t.done));
        progress.insert(t.folder, files);
        if (t.done < t.size) {
            still.append(t);
            continue;
        }
        DaemonModel::FolderFigures& figures = mModel.figures(t.folder);
        figures.localBytes += t.size;
        figures.localFiles += 1;
        figures.lastFile = QJsonObject{{QStringLiteral("at"), EventLog::TimeText(EventLog::Now())},
                                       {QStringLiteral("filename"), t.file},
                                       {QStringLiteral("deleted"), false}};
        QJsonArray needed;
        for (const auto& entry : figures.needed)
            if (entry.toObject().value(QStringLiteral("name")).toString() != t.file)
                needed.append(entry);
        figures.needed = needed;
        // Taking out the finished file moves the others up, so the next one becomes "progress".
        updateSections(t.folder);
        finishedItems.append(t);
        finishedFolders.append(t.folder);
    }
    // The last progress report of a file comes before its ItemFinished, and none after it.
    mModel.emitDownloadProgress(progress);
    for (const auto& t : finishedItems)
        mModel.emitItemFinished(t.folder, t.file);
    // Replaced before the busy check below, which would otherwise still count the pulls that just
    // finished.
    mTransfers = still;
    // Two files of one folder that finish in the same step lead to one completion report.
    finishedFolders.removeDuplicates();
    for (const auto& folder : finishedFolders) {
        bool busy = false;
        for (const auto& t : mTransfers)
            busy = busy || t.folder == folder;
        const DaemonModel::FolderFigures& figures = mModel.figures(folder);
        // Whole-number division: 2,500,000 of 4,000,000 gives 62. A total of zero counts as
        // complete and avoids dividing by zero.
        const qint64 completion = figures.globalBytes > 0 ? 100 * figures.localBytes / figures.globalBytes : 100;
        // While a pull is left the report stops at 99; once none is left it is 100 whatever the
        // quotient.
        mModel.emitFolderCompletion(folder, mPeerID, busy ? qMin<qint64>(completion, 99) : 100);
        if (!busy) {
            mModel.setFolderState(folder, QStringLiteral("idle"));
            mModel.emitFolderSummary(folder);
        }
    }
}
