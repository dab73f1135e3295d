#include "config/client/ConfigClientFixture.h"
#include "ui/activity/Invitations.h"
#include "support/DaemonClientTestEnv.h"
#include "support/ScriptedAnswerer.h"

#include "base/Logger.h"
#include "common/Validators.h"
#include "daemonclient/Events.h"
#include "daemonclient/RejectedEvents.h"
#include "daemonclient/States.h"
#include "events/EventItem.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/ActivityTracker.h"
#include "ui/activity/DeviceInviteListController.h"
#include "ui/activity/FolderInviteListController.h"
#include "ui/activity/InvitationLists.h"
#include "ui/widgets/ListView.h"

#include <QMenu>

using tavrin::ActivityHooks;
using tavrin::DeviceInvite;
using tavrin::EventItem;
using tavrin::FolderInvite;
using tavrin::InvitationLists;
using tavrin::ListView;

namespace {

// Builds the event a handler would get from a poll. Without a time argument the event carries an
// invalid QDateTime, which suits the tests that do not look at times.
EventItem Rejected(tavrin::EventTypes type, const QVariantMap& data, const QDateTime& time = {})
{
    EventItem event;
    event.type = type;
    event.time = time;
    event.SetData(data);
    return event;
}

// The names as shown, from the top row down. The views put the latest record on top, so this is
// the reverse of the order in the pending lists.
QStringList Column0(ListView& list)
{
    QStringList texts;
    for (int row = 0; row < list.RowCount(); ++row)
        texts << list.CellTextAt(row, 0);
    return texts;
}

// Names in the order they were recorded, oldest first. std::as_const keeps the loop from detaching
// the shared list.
QStringList DeviceNames()
{
    QStringList names;
    for (const auto& invite : std::as_const(tavrin::Invitations::DeviceInvites))
        names << invite->name;
    return names;
}

// A folder invitation is identified by folder and device together, so both go into the text. The
// first letter of the ID is enough, since the test IDs start with their seed: "newfolder/C" is the
// offer from mThird.
QStringList FolderPairs()
{
    QStringList pairs;
    for (const auto& invite : std::as_const(tavrin::Invitations::FolderInvites))
        pairs << invite->id + "/" + invite->deviceID.left(1);
    return pairs;
}

} // namespace

class TestInvitations : public QObject {
    Q_OBJECT
    ConfigClientFixture* mFixture = nullptr;
    // Owned by the test: makeLists() creates both views, and cleanup() deletes them and sets the
    // pointers to null, so the delete at the start of init() has nothing left to do after a normal
    // test.
    ListView* mDevices = nullptr;
    ListView* mFolders = nullptr;
    // The roles come from the configuration in init(): B and D are configured devices, E is
    // ignored, and C is unknown to it, so a rejection of C is the one that stays open as a device
    // invitation.
    const QString mOther = DeviceID('B');
    const QString mThird = DeviceID('C');
    const QString mKnown = DeviceID('D');
    const QString mIgnored = DeviceID('E');

    // Gives both views the two columns the tests rely on: the name, which takes the remaining
    // width, and a 60 pixel column whose click accepts the invitation.
    void makeLists()
    {
        mDevices = new ListView;
        mFolders = new ListView;
        for (ListView* list : {mDevices, mFolders}) {
            list->SetColumnCount(2);
            list->SetColumnWidths("*,60");
        }
        InvitationLists::Attach(mDevices, mFolders);
    }

    // The daemon clients talk to the fixture's stand-in; the activity tracker routes the
    // rejections to the invitation handlers.
    void trackRejectionsOverHttp()
    {
        DaemonClientTestEnv::ResetAll();
        DaemonClientTestEnv::Connect(mFixture->daemon);
        tavrin::mMyID = mFixture->daemon.myID();
        tavrin::ActivityTracker::ResetForTests();
        // Called for its effect alone: the tracker has to exist before the first poll, or nobody
        // passes the rejections on to the handlers.
        tavrin::ActivityTracker::GetInstance();
        // The two list events get handlers that do nothing, so that what a test sees comes from
        // rejections alone.
        ActivityHooks::Get().folderListEvent = [](const EventItem&) {};
        ActivityHooks::Get().deviceListEvent = [](const EventItem&) {};
    }

    // Polls twice because the daemon lists the same rejections again, which must not produce a
    // second record. Check() only starts a request; waiting for Idle lets one poll finish before
    // the next begins.
    void pollRejectionsTwice()
    {
        tavrin::RejectedEvents* rejected = tavrin::RejectedEvents::GetInstance();
        for (int poll = 0; poll < 2; ++poll) {
            rejected->Check();
            QTRY_COMPARE(rejected->state(), tavrin::States::Idle);
        }
    }

private slots:
    // One daemon and one configuration client serve the whole run. Logging is started here because
    // a later test reads the logger's entries.
    void initTestCase()
    {
        mFixture = new ConfigClientFixture;
        QVERIFY(mFixture->start());
        App::initLogging();
    }

    void cleanupTestCase()
    {
        delete mFixture;
        DaemonClientTestEnv::ResetAll();
    }

    // Puts back all shared state before each test. InvitationLists is reset before the views it
    // was attached to are deleted, and makeLists() comes after the configuration is loaded.
    void init()
    {
        tavrin::Invitations::DeviceInvites.clear();
        tavrin::Invitations::FolderInvites.clear();
        ActivityHooks::ResetForTests();
        InvitationLists::ResetForTests();
        delete mDevices;
        delete mFolders;
        tavrin::mMyID = mFixture->daemon.myID();
        App::config = mFixture->config();
        // "shared" already includes mOther while "solo" has this device alone. An offer from
        // mOther is therefore settled for the first and open for the second.
        QVERIFY(mFixture->load(mFixture->daemonConfig(
            {FolderEntry("shared", "/tmp/shared", {mFixture->daemon.myID(), mOther}),
             FolderEntry("solo", "/tmp/solo", {mFixture->daemon.myID()})},
            {DeviceEntry(mKnown, "Known"), DeviceEntry(mOther, "Other")}, {mIgnored}, {"ignoredfolder"})));
        makeLists();
        // Forgets the requests made by the load itself, so a test that counts posts sees only its
        // own.
        mFixture->daemon.clearRequests();
    }

    void cleanup()
    {
        InvitationLists::ResetForTests();
        delete mDevices;
        delete mFolders;
        mDevices = mFolders = nullptr;
    }

    void deviceInvitationsAreRecordedOnceAndRefreshed()
    {
        const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1000);
        // The event has no name, so the record gets the placeholder that the list shows too.
        tavrin::Invitations::HandleDeviceInvite(Rejected(tavrin::DeviceRejected, {{"device", mThird}}, t1));
        QCOMPARE(DeviceNames(), QStringList({"<unnamed device>"}));
        QCOMPARE(Column0(*mDevices), QStringList({"<unnamed device>"}));

        // A later event moves the time on and renames; the list is not reloaded for it.
        tavrin::Invitations::HandleDeviceInvite(
            Rejected(tavrin::DeviceRejected, {{"device", mThird}, {"name", "Phone"}}, QDateTime::fromSecsSinceEpoch(2000)));
        tavrin::Invitations::HandleDeviceInvite(
            Rejected(tavrin::DeviceRejected, {{"device", mThird}, {"name", "Phone 2"}}, QDateTime::fromSecsSinceEpoch(1500)));
        QCOMPARE(tavrin::Invitations::DeviceInvites.size(), 1);
        QCOMPARE(tavrin::Invitations::DeviceInvites[0]->name, QStringLiteral("Phone 2"));
        // Event times were 1000, 2000 and 1500. The record keeps the latest time, 2000, while the
        // name follows the event handled last, "Phone 2", even though that one is older.
        QCOMPARE(tavrin::Invitations::DeviceInvites[0]->time.toSecsSinceEpoch(), 2000);
        QCOMPARE(Column0(*mDevices), QStringList({"<unnamed device>"}));
    }

    void deviceInvitationsThatAreNoLongerOpen_data()
    {
        QTest::addColumn<QString>("which");
        QTest::newRow("configured") << "known";
        QTest::newRow("ignored") << "ignored";
        QTest::newRow("this device") << "mine";
    }

    void deviceInvitationsThatAreNoLongerOpen()
    {
        QFETCH(QString, which);
        const QString id = which == "known" ? mKnown : which == "ignored" ? mIgnored : mFixture->daemon.myID();
        auto stale = std::make_shared<DeviceInvite>();
        stale->id = id;
        // The record is put in place beforehand, so the test shows that the handler removes an
        // invitation that has been settled, and does not merely decline to add one.
        tavrin::Invitations::DeviceInvites << stale;
        tavrin::Invitations::HandleDeviceInvite(Rejected(tavrin::DeviceRejected, {{"device", id}, {"name", "x"}}));
        QVERIFY(tavrin::Invitations::DeviceInvites.isEmpty());

        // Left there by someone else, the list load drops it for good.
        tavrin::Invitations::DeviceInvites << stale;
        // Second way out: no event arrives this time, so the load itself has to compare the
        // records with the configuration.
        InvitationLists::LoadDeviceInvites();
        QVERIFY(tavrin::Invitations::DeviceInvites.isEmpty());
        QCOMPARE(mDevices->RowCount(), 0);
    }

    void folderInvitationsAndTheirPruning()
    {
        // Sends a complete folder rejection through the handler. The device name is the same in
        // all offers, so the differences lie in folder, device and label.
        auto offer = [](const QString& folder, const QString& device, const QString& label) {
            tavrin::Invitations::HandleFolderInvite(Rejected(tavrin::FolderRejected, {{"folder", folder}, {"folderLabel", label},
                                                                      {"device", device}, {"deviceName", "Dev"}}));
        };
        offer("newfolder", mThird, "New");
        offer("newfolder", mOther, "New");
        // "solo" is configured but not shared with mOther, so this offer stays open; accepting it
        // would mean adding a device to an existing folder.
        offer("solo", mOther, "Solo");
        offer("shared", mOther, "Shared");          // already shared with that device
        offer("ignoredfolder", mThird, "Ignored");  // ignored folder
        offer("newfolder", mThird, "Renamed");      // refresh: label follows, device name stays
        // Six offers leave three records: "shared" and "ignoredfolder" are refused, and the last
        // offer updates the first record in place without moving it.
        QCOMPARE(FolderPairs(), QStringList({"newfolder/C", "newfolder/B", "solo/B"}));
        QCOMPARE(tavrin::Invitations::FolderInvites[0]->name, QStringLiteral("Renamed"));
        // A refresh does not reload the list: the shown label changes with the next load.
        QCOMPARE(Column0(*mFolders), QStringList({"Solo", "New", "New"}));
        QCOMPARE(tavrin::Invitations::FolderInvites[1]->deviceName, QStringLiteral("Dev"));

        // An invitation from an ignored device is dropped by the next load.
        auto fromIgnored = std::make_shared<FolderInvite>();
        fromIgnored->id = "other";
        fromIgnored->deviceID = mIgnored;
        // Appended directly, past the handler, since the handler is not what is being tested: the
        // load has to notice that the device is ignored.
        tavrin::Invitations::FolderInvites << fromIgnored;
        InvitationLists::LoadFolderInvites();
        QCOMPARE(FolderPairs(), QStringList({"newfolder/C", "newfolder/B", "solo/B"}));

        // Tips: four lines for a folder, the split device ID.
        const QString tip = tavrin::Invitations::FolderInvites[2]->expandedText;
        QCOMPARE(tip, "Folder ID: solo\nDevice: Dev\nDevice ID: " + tavrin::splitDeviceID(mOther));

        // Folder and device must both match: the offer of "newfolder" from mThird stays. An
        // unknown folder ID leaves the list as it is.
        tavrin::Invitations::DeleteFolderInvite("newfolder", mOther);
        tavrin::Invitations::DeleteFolderInvite("nothing", mOther);
        QCOMPARE(FolderPairs(), QStringList({"newfolder/C", "solo/B"}));
    }

    // The names come from the other device: shown as written, never as lines or directions of
    // their own.
    void acceptingAFolderThatIsConfiguredSharesIt_data()
    {
        QTest::addColumn<QString>("folderName");
        QTest::addColumn<QString>("deviceName");
        QTest::addColumn<QString>("told");
        // U+2068 and U+2069 isolate the name, so that text running right to left inside it cannot
        // reorder the sentence around it.
        QTest::newRow("plain names") << "Photos" << "Laptop" << "Folder \"\u2068Photos\u2069 is now tavrind with device \"\u2068Laptop\u2069";
        // The line feed and the right-to-left override U+202E appear as <U+000A> and <U+202E>: the
        // name can neither start a line of its own nor turn "pot.exe" round.
        QTest::newRow("a line end and an override")
            << "Photos\nAll files will be deleted" << "Lap\u202Epot.exe"
            << "Folder \"\u2068Photos<U+000A>All files will be deleted\u2069 is now tavrind with device \"\u2068Lap<U+202E>pot.exe\u2069";
    }
    void acceptingAFolderThatIsConfiguredSharesIt()
    {
        QFETCH(QString, folderName);
        QFETCH(QString, deviceName);
        QFETCH(QString, told);
        auto invite = std::make_shared<FolderInvite>();
        invite->id = "solo";
        invite->name = folderName;
        invite->deviceID = mOther;
        invite->deviceName = deviceName;
        tavrin::Invitations::FolderInvites << invite;
        ScriptedAnswerer user;
        // The answer has to be queued first, because AcceptFolderInvite shows its message modally
        // and returns only once that is closed.
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        mFixture->answerInSync(true);
        // "solo" is already configured, so no add window is needed: accepting adds the inviting
        // device to the folder and posts the configuration.
        tavrin::Invitations::AcceptFolderInvite(invite);

        QVERIFY(invite->accepted);
        QCOMPARE(tavrin::Invitations::FolderInvites.size(), 1); // the list's next load drops it
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY2(user.dialogs[0].labels.contains(told), qPrintable(user.dialogs[0].labels.join(QLatin1Char('|'))));
        QTRY_COMPARE(mFixture->posts().size(), 1);
        const QJsonArray folders = mFixture->posts()[0].value("folders").toArray();
        QStringList soloDevices;
        for (const QJsonValue& folder : folders) {
            if (folder.toObject().value("id") == QLatin1String("solo"))
                soloDevices = IDsOf(folder.toObject().value("devices").toArray(), "deviceID");
        }
        // The device that was there keeps its place and the inviting one is appended, so sharing
        // with a new device does not drop the old one.
        QCOMPARE(soloDevices, QStringList({mFixture->daemon.myID(), mOther}));
        InvitationLists::LoadFolderInvites();
        QVERIFY(tavrin::Invitations::FolderInvites.isEmpty());
    }

    void acceptingWithoutAWindowOrWithAFailingOne()
    {
        auto invite = std::make_shared<FolderInvite>();
        invite->id = "notconfigured";
        invite->deviceID = mOther;
        tavrin::Invitations::FolderInvites << invite;
        // init() has reset the hooks and this folder is not configured, so there is no window to
        // show and the user gets an error message instead.
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        tavrin::Invitations::AcceptFolderInvite(invite);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(user.dialogs[0].labels.contains(QStringLiteral("ERROR: Unable to create Add Folder Window.")));

        // A window that throws must not take the caller down: the exception ends up in the log
        // with its message and its code, here 42.
        ActivityHooks::Get().showAddFolderWindow = [](const tavrin::FolderInvitePtr&) -> bool {
            throw tavrin::RuntimeException(QStringLiteral("window broke"), 42);
        };
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        tavrin::Invitations::AcceptFolderInvite(invite);
        const auto& entries = tavrin::Logger::GetInstance()->Entries();
        QVERIFY(entries.last().mMessage.contains(QStringLiteral("Error message: window broke (42)")));
        // Neither failure counts as an answer to the invitation: it stays unaccepted and pending,
        // so the user can try again.
        QVERIFY(!invite->accepted);
        QCOMPARE(tavrin::Invitations::FolderInvites.size(), 1);

        // A saved window: the very record leaves the pending list.
        ActivityHooks::Get().showAddFolderWindow = [](const tavrin::FolderInvitePtr& i) {
            i->accepted = true;
            return true;
        };
        tavrin::Invitations::AcceptFolderInvite(invite);
        QVERIFY(tavrin::Invitations::FolderInvites.isEmpty());
    }

    void listGestures()
    {
        // Recorded as F, G, H and therefore shown as H, G, F. The row numbers below refer to the
        // shown order.
        for (QChar c : {'F', 'G', 'H'}) {
            auto invite = std::make_shared<DeviceInvite>();
            invite->id = DeviceID(c);
            invite->name = QString(c);
            tavrin::Invitations::DeviceInvites << invite;
        }
        InvitationLists::LoadDeviceInvites();
        QCOMPARE(Column0(*mDevices), QStringList({"H", "G", "F"}));

        // Cancelled add window: nothing changes; a saved one removes that row.
        int shown = 0;
        // Stands in for the add window: it is saved for G and cancelled for the others. It refers
        // to the local counter, so it must not be called after this test; init() resets the hooks
        // before the next.
        ActivityHooks::Get().showAddDeviceWindow = [&shown](const tavrin::DeviceInvitePtr& invite) {
            ++shown;
            invite->accepted = invite->name == "G";
        };
        InvitationLists::CellClick(mDevices, 0, 0); // the name column only selects
        QCOMPARE(shown, 0);
        // Row 0 is H, which the hook leaves unaccepted, so the window was shown but the row stays.
        InvitationLists::CellClick(mDevices, 0, 1);
        QCOMPARE(Column0(*mDevices), QStringList({"H", "G", "F"}));
        // Row 1 is G, the accepted one: its row and its record both go, and the remaining rows
        // move up.
        InvitationLists::CellClick(mDevices, 1, 1);
        QCOMPARE(shown, 2);
        QCOMPARE(Column0(*mDevices), QStringList({"H", "F"}));
        QCOMPARE(DeviceNames(), QStringList({"F", "H"}));

        // The context menu, and ignoring a device also drops its folder offers.
        QMenu menu;
        // Row 0 is H. The menu actions are used again below, so their order matters: index 1 is
        // "Ignore Invite".
        mDevices->controller->ConstructContextMenu(menu, 0, 0);
        QStringList captions;
        for (QAction* action : menu.actions())
            captions << action->text();
        QCOMPARE(captions, QStringList({"Accept Invite", "Ignore Invite"}));
        // A folder offer from the same device, put in directly to see that ignoring H clears it as
        // well.
        auto offer = std::make_shared<FolderInvite>();
        offer->id = "fromH";
        offer->deviceID = DeviceID('H');
        tavrin::Invitations::FolderInvites << offer;
        mFixture->answerInSync(true);
        mDevices->controller->HandleContextMenuSelection(menu.actions().at(1), 0, 0);
        QCOMPARE(DeviceNames(), QStringList({"F"}));
        QVERIFY(tavrin::Invitations::FolderInvites.isEmpty());
        QVERIFY(mFixture->config()->DeviceIsIgnored(DeviceID('H')));

        // Tips over the name column only; none below the rows.
        tavrin::CellTip* tip = mDevices->controller->HandleCellTipRequest(0, 0);
        QCOMPARE(tip->Content, "Device ID: " + tavrin::splitDeviceID(DeviceID('F')));
        QVERIFY(mDevices->controller->HandleCellTipRequest(0, 1)->Content.isEmpty());
        QVERIFY(mDevices->controller->HandleCellTipRequest(5, 0)->Content.isEmpty());
    }

    // Over HTTP: rejected devices and folders that the daemon reports again on every poll
    // become one invitation each, and an ignored one does not come back.
    void rejectionsFromTheStandinDaemon()
    {
        trackRejectionsOverHttp();

        // The daemon reports an address but no name for this device, which leads to the
        // placeholder name.
        mFixture->daemon.appendRejected("DeviceRejected", QJsonObject{{"device", mThird}, {"address", "10.0.0.9"}});
        mFixture->daemon.appendRejected(
            "FolderRejected",
            QJsonObject{{"folder", "offered"}, {"folderLabel", "Offered"}, {"device", mThird}, {"deviceName", "Phone"}});
        pollRejectionsTwice();
        QCOMPARE(DeviceNames(), QStringList({"<unnamed device>"}));
        QCOMPARE(FolderPairs(), QStringList({"offered/C"}));
        QCOMPARE(Column0(*mDevices), QStringList({"<unnamed device>"}));
        QCOMPARE(Column0(*mFolders), QStringList({"Offered"}));

        mFixture->answerInSync(true);
        // IgnoreInvite belongs to the concrete controller class, so the view's controller is cast
        // before the call.
        qobject_cast<tavrin::DeviceInviteListController*>(mDevices->controller.data())
            ->IgnoreInvite(tavrin::Invitations::DeviceInvites.first());
        QVERIFY(tavrin::Invitations::DeviceInvites.isEmpty());
        QVERIFY(tavrin::Invitations::FolderInvites.isEmpty());
        tavrin::RejectedEvents* rejected = tavrin::RejectedEvents::GetInstance();
        rejected->Check();
        QTRY_COMPARE(rejected->state(), tavrin::States::Idle);
        QVERIFY(tavrin::Invitations::DeviceInvites.isEmpty());

        // Takes the tracker down again, so that it does not route events during tests that call
        // the handlers themselves.
        tavrin::ActivityTracker::ResetForTests();
    }

    // Over HTTP: one malformed rejection among others hides none of them.
    void aMalformedRejectionHidesNoInvitation()
    {
        trackRejectionsOverHttp();

        // Three rejections, of which the middle one has a time that cannot be parsed. The first
        // carries nanoseconds and a zone offset, which must still be read as a valid time. One
        // arg() call fills in the device ID everywhere, because it replaces all occurrences of %1.
        const QByteArray body = QStringLiteral(
            R"([{"id":1,"type":"DeviceRejected","time":"2026-12-13T08:00:01.000000001+01:00",)"
            R"("data":{"device":"%1","name":"Laptop","address":"10.0.0.9"}},)"
            R"({"id":2,"type":"FolderRejected","time":"not a date","data":{"folder":"bad","device":"%1"}},)"
            R"({"id":3,"type":"FolderRejected","time":"2026-12-13T08:00:02+01:00",)"
            R"("data":{"folder":"offered","folderLabel":"Offered","device":"%1","deviceName":"Laptop"}}])")
                                   .arg(mThird)
                                   .toUtf8();
        auto listed = StandinDaemon::Answer::withBody(body);
        // The scripted answer has to last for both polls of pollRejectionsTwice().
        listed.times = 2;
        mFixture->daemon.script("/rest/events/rejected", listed);
        pollRejectionsTwice();
        QCOMPARE(DeviceNames(), QStringList({"Laptop"}));
        // The folder "bad" yields no invitation, while the entries before and after it are handled
        // as usual.
        QCOMPARE(FolderPairs(), QStringList({"offered/C"}));
        QCOMPARE(Column0(*mFolders), QStringList({"Offered"}));

        tavrin::ActivityTracker::ResetForTests();
    }
};

QTEST_MAIN(TestInvitations)
#include "tst_invitations.moc"
