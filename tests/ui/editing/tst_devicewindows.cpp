/*
 * Drives the windows for adding and editing a device as a user would, then checks which
 * configuration reaches the daemon. Before each test, init() loads the same two folders and two
 * devices, so every expectation starts from that known state. A test queues its answers on a
 * ScriptedAnswerer before the click or call that opens a dialog, because the answers are used
 * while that call is still running. It then inspects the dialogs seen, the window and the posted
 * JSON, or confirms that nothing was posted.
 */
#include "ui/editing/EditingFixture.h"
#include "ui/activity/Invitations.h"

#include "app/ApplicationHooks.h"
#include "common/LocalizedConstants.h"
#include "ui/activity/ActivityHooks.h"
#include "ui/activity/DeviceInvite.h"
#include "ui/editing/AddDeviceWindow.h"
#include "ui/editing/ChooseFoldersContainerControl.h"
#include "ui/editing/EditDeviceWindow.h"
#include "ui/main/CheckedFolderListController.h"
#include "ui/main/MainWindowHooks.h"
#include "ui/widgets/ListSearchField.h"

#include <QLabel>
#include <QLineEdit>

using namespace tavrin;

namespace {

// Keeps the order of the posted "devices" array, which matters to the tests that compare the whole
// list with QCOMPARE. A missing or non-array "devices" value becomes an empty array in toArray().
QStringList SharedWith(const QJsonObject& body, const QString& folderID)
{
    return IDsOf(PostedFolder(body, folderID).value("devices").toArray(), "deviceID");
}

} // namespace

// Qt Test calls the private slots by name: initTestCase() once at the start, init() before each
// test function and data row, and cleanupTestCase() at the end. A slot ending in _data supplies
// the rows for the slot of the same name without that ending.
class TestDeviceWindows : public QObject {
    Q_OBJECT
    EditingEnv* mEnv = nullptr;
    // Each ID is built from one letter, so calling ValidDeviceID with the same letter elsewhere
    // names the same device. Laptop and phone are configured by init(); mNew is left out there, so
    // adding it is a real addition.
    const QString mLaptop = ValidDeviceID('L');
    const QString mPhone = ValidDeviceID('P');
    const QString mNew = ValidDeviceID('N');

    // Clicks the action button; a warning is answered with Return and its text returned.
    static QString SaveAndWarning(OKCancelButton* bar)
    {
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        ClickAction(bar);
        // An empty result means that no dialog appeared, which is how callers assert a save
        // without complaint. Otherwise all labels of the first dialog are joined, so comparing
        // with a single text also proves that the dialog had no other label.
        if (user.dialogs.isEmpty())
            return {};
        return user.dialogs[0].labels.join("|");
    }

private slots:
    void initTestCase()
    {
        mEnv = new EditingEnv;
        QVERIFY(mEnv->start());
    }

    void cleanupTestCase() { delete mEnv; }

    // The invitation list is global and the environment lives for the whole run, so both are put
    // back here; otherwise an invitation left pending by one test would change the counts in the
    // next.
    void init()
    {
        EditingEnv::InstallHooks();
        tavrin::Invitations::DeviceInvites.clear();
        const QString me = mEnv->fixture.daemon.myID();
        // Documents starts shared with this device and the laptop, Music with this device alone.
        // Tests can therefore untick one and tick the other and see both directions of change.
        QJsonObject docs = ConfiguredFolder("docs", mEnv->folder("Docs"), {me, mLaptop});
        QJsonObject music = ConfiguredFolder("music", mEnv->folder("Music"), {me});
        music.insert("label", "Music");
        docs.insert("label", "Documents");
        QJsonObject laptop = DeviceEntry(mLaptop, "Laptop");
        // The laptop has the phone as its introducer, which folderChangesUseTheIntroducer()
        // expects to find again on a newly shared folder.
        laptop.insert("introducedBy", mPhone);
        QVERIFY(mEnv->load({docs, music}, {laptop, DeviceEntry(mPhone, "Phone")}));
    }

    void acceptingADeviceInvitation()
    {
        auto invite = std::make_shared<DeviceInvite>();
        invite->id = mNew;
        invite->name = "Studio";
        tavrin::Invitations::DeviceInvites << invite;
        ScriptedAnswerer user;
        // A failed QVERIFY or QCOMPARE inside the lambda returns from the lambda only, not from
        // the test. This flag is set on its last line, so it proves that the callback ran to its
        // end.
        bool drove = false;
        user.Queue(Driving<AddDeviceWindow>([&](AddDeviceWindow& window) {
            QCOMPARE(window.windowTitle(), QStringLiteral("Add Device"));
            QCOMPARE(window.size(), QSize(680, 438));
            QVERIFY(window.AddDeviceIDTextField->isReadOnly());
            QCOMPARE(window.AddDeviceIDTextField->text(), mNew);
            QCOMPARE(window.AddDeviceNameTextField->text(), QStringLiteral("Studio"));
            QCOMPARE(window.AddDeviceButton->ActionButton()->text(), QStringLiteral("Add"));
            QCOMPARE(window.AddDeviceButton->CancelButton()->text(), QStringLiteral("Cancel"));

            // An empty name warns, and the name is asked for again.
            window.AddDeviceNameTextField->clear();
            ClickAction(window.AddDeviceButton);
            QVERIFY(window.isVisible());
            window.AddDeviceNameTextField->setText("Studio Mac");
            ListView* list = window.ChooseFoldersContainer->FolderListbox;
            // Only Music is ticked, so the post can be checked both ways: the new device must
            // appear in Music and must not appear in Documents.
            ClickCheckBox(list, RowShowing(list, "Music"));
            ClickAction(window.AddDeviceButton);
            QVERIFY(!window.isVisible());
            drove = true;
        }));
        // Queued second but used while the first answer is still running: the click with the empty
        // name opens the warning on top of the add window. That makes the window dialogs[0] and
        // the warning dialogs[1].
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        tavrin::Invitations::AcceptDeviceInvite(invite);
        QVERIFY(drove);
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(user.dialogs[1].labels.contains(AddDeviceWindow::kValidDeviceNameRequiredLS()));

        QVERIFY(invite->accepted);
        QVERIFY(tavrin::Invitations::DeviceInvites.isEmpty());
        QVERIFY(mEnv->settledAfterPost());
        // The device entry and its folder share must travel together in a single post.
        QCOMPARE(mEnv->posts().size(), 1);
        QCOMPARE(PostedDevice(mEnv->posts()[0], mNew).value("name").toString(), QStringLiteral("Studio Mac"));
        QVERIFY(SharedWith(mEnv->posts()[0], "music").contains(mNew));
        QVERIFY(!SharedWith(mEnv->posts()[0], "docs").contains(mNew));
    }

    void cancellingKeepsTheInvitation()
    {
        auto invite = std::make_shared<DeviceInvite>();
        invite->id = mNew;
        invite->name = "Studio";
        tavrin::Invitations::DeviceInvites << invite;
        ScriptedAnswerer user;
        // Escape closes the add window without saving, so the invitation must remain in the list,
        // unaccepted, and can be answered later.
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Escape));
        tavrin::Invitations::AcceptDeviceInvite(invite);
        QCOMPARE(user.dialogs.size(), 1);
        QVERIFY(!invite->accepted);
        QCOMPARE(tavrin::Invitations::DeviceInvites.size(), 1);
        QVERIFY(mEnv->nothingPosted());
    }

    void checksOfTheAddWindow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("savedID");
        const QString valid = ValidDeviceID('N');
        const QString nameWarning = AddDeviceWindow::kValidDeviceNameRequiredLS();
        const QString idWarning = AddDeviceWindow::kValidMachineIDRequiredLS();
        // Changes one character and keeps the length. An 'A' at index 14 becomes 'B' and anything
        // else becomes 'A', so the result differs from the valid ID whatever character was there.
        QString wrongCheck = valid;
        wrongCheck[14] = wrongCheck[14] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        // Both fields are invalid here, so the expected text fixes the order of the checks: name
        // first, then ID.
        QTest::newRow("empty name warns before a bad ID") << "" << "junk" << nameWarning << "";
        QTest::newRow("empty ID") << "Phone 2" << "" << idWarning << "";
        // A valid ID inside other text is refused, while the row with only blanks around it is
        // accepted and saved without them.
        QTest::newRow("ID among other text") << "Phone 2" << "id: " + valid + " (phone)" << idWarning << "";
        QTest::newRow("wrong check character") << "Phone 2" << wrongCheck << idWarning << "";
        QTest::newRow("lower case") << "Phone 2" << valid.toLower() << idWarning << "";
        // "own" is a marker, not an ID to type; the test body swaps it for a full device ID before
        // filling in the field.
        QTest::newRow("this device") << "Me" << "own" << AddDeviceWindow::kOwnDeviceIDLS() << "";
        QTest::newRow("configured already") << "Laptop 2" << ValidDeviceID('L')
                                            << AddDeviceWindow::kDeviceAlreadyConfiguredLS() << "";
        QTest::newRow("blanks around the ID") << "Phone 2" << "  " + valid + "\t" << "" << valid;
        // Only a truly empty name is refused. Three blanks pass the check and are expected in the
        // post unchanged.
        QTest::newRow("a name of blanks") << "   " << valid << "" << valid;
    }

    void checksOfTheAddWindow()
    {
        QFETCH(QString, name);
        QFETCH(QString, id);
        QFETCH(QString, warning);
        QFETCH(QString, savedID);
        const QString own = ValidDeviceID('M');
        if (id == "own") {
            mMyID = own;
            id = own;
        }
        AddDeviceWindow window;
        window.show();
        QVERIFY(!window.AddDeviceIDTextField->isReadOnly());
        window.AddDeviceNameTextField->setText(name);
        window.AddDeviceIDTextField->setText(id);
        // Focus starts on the button, so finding it in a text field afterwards shows that the
        // warning moved it to the entry that needs correcting.
        window.AddDeviceButton->setFocus();
        QCOMPARE(SaveAndWarning(window.AddDeviceButton), warning);
        // Rows with a warning end here: the window stays open for another try and nothing is sent.
        // The remaining rows go on to check the post under savedID, which can differ from the
        // typed text.
        if (!warning.isEmpty()) {
            QVERIFY(window.isVisible());
            QCOMPARE(window.focusWidget(),
                     name.isEmpty() ? window.AddDeviceNameTextField : window.AddDeviceIDTextField);
            QVERIFY(mEnv->nothingPosted());
            return;
        }
        QVERIFY(!window.isVisible());
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        QCOMPARE(PostedDevice(mEnv->posts()[0], savedID).value("name").toString(), name);
    }

    void aTickedFolderHiddenBySearchIsShared()
    {
        ScriptedAnswerer user;
        user.Queue(Driving<AddDeviceWindow>([&](AddDeviceWindow& window) {
            ChooseFoldersContainerControl* pane = window.ChooseFoldersContainer;
            QCOMPARE(pane->geometry(), QRect(20, 86, 640, 300));
            ClickCheckBox(pane->FolderListbox, RowShowing(pane->FolderListbox, "Documents"));
            pane->SearchTextField->setText("Music");
            pane->SearchTextField->DoSearch();
            // One row left means that the ticked Documents row is no longer listed. The save must
            // therefore take its choice from remembered ticks and not from the visible rows.
            QCOMPARE(pane->FolderListbox->RowCount(), 1);
            window.AddDeviceNameTextField->setText("Tablet");
            window.AddDeviceIDTextField->setText(mNew);
            ClickAction(window.AddDeviceButton);
        }));
        MainWindowHooks::Get().addDevice();
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        QVERIFY(SharedWith(mEnv->posts()[0], "docs").contains(mNew));
        QVERIFY(!SharedWith(mEnv->posts()[0], "music").contains(mNew));
    }

    void editingWithNothingChangedPostsNothing()
    {
        // Taken before the window opens, so the comparison at the end shows that saving without
        // changes published no new configuration locally, besides posting nothing.
        const int published = mEnv->fixture.observer.configurations();
        EditDeviceWindow window(QVariantMap{{"deviceID", mLaptop}, {"name", "Laptop"}, {"introducedBy", mPhone}});
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("Edit Device"));
        QVERIFY(window.AddDeviceIDTextField->isReadOnly());
        QCOMPARE(window.AddDeviceButton->ActionButton()->text(), QStringLiteral("Save"));
        QCOMPARE(window.RemoveDeviceButton->geometry(), QRect(20, 398, 120, 20));
        ListView* list = window.ChooseFoldersContainer->FolderListbox;
        const int docs = RowShowing(list, "Documents");
        QVERIFY(list->CellCheckAt(docs, 0));
        QVERIFY(!list->CellCheckAt(RowShowing(list, "Music"), 0));

        // Unticked and ticked again counts as unchanged.
        ClickCheckBox(list, docs);
        ClickCheckBox(list, docs);
        QCOMPARE(SaveAndWarning(window.AddDeviceButton), QString());
        QVERIFY(!window.isVisible());
        QVERIFY(mEnv->nothingPosted());
        QCOMPARE(mEnv->fixture.observer.configurations(), published);
    }

    void aRenameIsOnePost()
    {
        EditDeviceWindow window(QVariantMap{{"deviceID", mLaptop}, {"name", "Laptop"}, {"introducedBy", mPhone}});
        window.show();
        window.AddDeviceNameTextField->setText("Work laptop");
        QCOMPARE(SaveAndWarning(window.AddDeviceButton), QString());
        QVERIFY(!window.isVisible());
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        QCOMPARE(PostedDevice(mEnv->posts()[0], mLaptop).value("name").toString(), QStringLiteral("Work laptop"));
        // A rename must leave sharing alone: Documents still lists this device and then the
        // laptop, as init() set it up.
        QCOMPARE(SharedWith(mEnv->posts()[0], "docs"), QStringList({mEnv->fixture.daemon.myID(), mLaptop}));
    }

    void folderChangesUseTheIntroducer()
    {
        EditDeviceWindow window(QVariantMap{{"deviceID", mLaptop}, {"name", "Laptop"}, {"introducedBy", mPhone}});
        window.show();
        ListView* list = window.ChooseFoldersContainer->FolderListbox;
        ClickCheckBox(list, RowShowing(list, "Documents"));
        ClickCheckBox(list, RowShowing(list, "Music"));
        QCOMPARE(SaveAndWarning(window.AddDeviceButton), QString());
        // The three flags tell the kinds of change apart; here only the folder choice was touched,
        // and the last check confirms that the name is posted as it was.
        QVERIFY(window.FoldersChanged && !window.nameChanged && !window.IDChanged);
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        const QJsonObject body = mEnv->posts()[0];
        // Documents goes from this device and the laptop to this device alone, and Music the other
        // way round. The laptop is appended, so its entry in Music is at index 1.
        QCOMPARE(SharedWith(body, "docs"), QStringList({mEnv->fixture.daemon.myID()}));
        const QJsonArray music = PostedFolder(body, "music").value("devices").toArray();
        QCOMPARE(IDsOf(music, "deviceID"), QStringList({mEnv->fixture.daemon.myID(), mLaptop}));
        QCOMPARE(music[1].toObject().value("introducedBy").toString(), mPhone);
        QCOMPARE(PostedDevice(body, mLaptop).value("name").toString(), QStringLiteral("Laptop"));
    }

    void editChecks()
    {
        // An entry without a name: the field starts empty and saving asks for one.
        EditDeviceWindow window(QVariantMap{{"deviceID", mPhone}});
        window.show();
        QVERIFY(window.AddDeviceNameTextField->text().isEmpty());
        QCOMPARE(SaveAndWarning(window.AddDeviceButton), EditDeviceWindow::kValidDeviceNameRequiredLS());
        QCOMPARE(window.focusWidget(), window.AddDeviceNameTextField);
        QVERIFY(window.isVisible());
        // SaveAndWarning() returns an empty string when no dialog appears, so an empty warning
        // text would let the comparison above pass with no warning shown.
        QVERIFY(!EditDeviceWindow::kValidDeviceNameRequiredLS().isEmpty());
        QVERIFY(!EditDeviceWindow::kValidMachineIDRequiredLS().isEmpty());
        QVERIFY(mEnv->nothingPosted());
    }

    void removingTheDevice()
    {
        EditDeviceWindow window(QVariantMap{{"deviceID", mLaptop}, {"name", "Laptop"}});
        window.show();
        // An unsaved edit is pending during the removal. Neither answer may save it: Cancel posts
        // nothing, and OK posts a configuration without the laptop.
        window.AddDeviceNameTextField->setText("Not saved");
        ScriptedAnswerer user;
        user.Queue(ScriptedAnswerer::Click("Cancel"));
        window.RemoveDeviceButton->click();
        QVERIFY(window.isVisible());
        QVERIFY(mEnv->nothingPosted());

        user.Queue(ScriptedAnswerer::Click("OK"));
        window.RemoveDeviceButton->click();
        QVERIFY(!window.isVisible());
        // The same answerer records both confirmations, so index 0 is the cancelled one and index
        // 1 the one answered with OK.
        QVERIFY(user.dialogs[1].labels.contains(kDeleteDeviceWarningText()));
        QVERIFY(mEnv->settledAfterPost());
        QCOMPARE(mEnv->posts().size(), 1);
        QVERIFY(PostedDevice(mEnv->posts()[0], mLaptop).isEmpty());
        QVERIFY(!SharedWith(mEnv->posts()[0], "docs").contains(mLaptop));
    }

    // Before the daemon's settings have been read an add or a removal is refused: the invitation
    // stays pending and each window stays open, as nothing was done.
    void refusedBeforeTheSettingsAreReadChangesNothing()
    {
        tavrin::Configuration::ResetForTests();
        // After the reset the configuration is fetched again and given to the application, and the
        // observer is registered on it. The check that follows confirms that its settings are
        // still unread.
        App::config = mEnv->fixture.config();
        mEnv->fixture.config()->RegisterObserver(&mEnv->fixture.observer);
        QVERIFY(!mEnv->fixture.config()->configLoaded());

        auto invite = std::make_shared<DeviceInvite>();
        invite->id = mNew;
        invite->name = "Studio";
        tavrin::Invitations::DeviceInvites << invite;
        ScriptedAnswerer user;
        bool stayedOpen = false;
        user.Queue(Driving<AddDeviceWindow>([&](AddDeviceWindow& window) {
            ClickAction(window.AddDeviceButton);
            // Visibility has to be noted before Cancel is clicked, since the window must then
            // close for AcceptDeviceInvite() to return.
            stayedOpen = window.isVisible();
            window.AddDeviceButton->CancelButton()->click();
        }));
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        tavrin::Invitations::AcceptDeviceInvite(invite);
        QVERIFY(stayedOpen);
        QCOMPARE(user.dialogs.size(), 2);
        QVERIFY(user.dialogs[1].labels.contains(kSettingsNotReadYetLS()));
        QVERIFY(!invite->accepted);
        QCOMPARE(tavrin::Invitations::DeviceInvites.size(), 1);

        EditDeviceWindow window(QVariantMap{{"deviceID", mLaptop}, {"name", "Laptop"}});
        window.show();
        user.Queue(ScriptedAnswerer::Click("OK"));
        user.Queue(ScriptedAnswerer::Key(Qt::Key_Return));
        window.RemoveDeviceButton->click();
        QVERIFY(window.isVisible());
        // The count runs on from the two dialogs of the invitation: the removal adds its
        // confirmation at index 2 and the refusal at index 3.
        QCOMPARE(user.dialogs.size(), 4);
        QVERIFY(user.dialogs[3].labels.contains(kSettingsNotReadYetLS()));
        QVERIFY(mEnv->posts().isEmpty());
    }
};

// The test class is defined in a .cpp file, so the moc output for its Q_OBJECT has to be included
// after it; the slots are found and run through that generated code.
QTEST_MAIN(TestDeviceWindows)
#include "tst_devicewindows.moc"
