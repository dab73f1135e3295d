/*
 * Runs the removal questions and the plain alert box with a scripted user, then checks what was
 * shown and what became of the configuration. The removal tests load a configuration through the
 * fixture, queue one answer and call the asking function, whose return value must match the button
 * clicked. The answer has to be queued before the call, because the dialog is dealt with while the
 * call runs. After a confirmation the tests wait for one post that lacks the removed entry; after
 * a cancel they expect no post.
 */
#include "config/client/ConfigClientFixture.h"

#include "common/LocalizedConstants.h"
#include "platform/FolderIcon.h"
#include "widgetkit/AlertBox.h"
#include "widgetkit/AlertWindow.h"
#include "widgetkit/AskWindow.h"
#include "ui/widgets/RemovalQuestions.h"

#include "support/ScriptedAnswerer.h"

#include <QDir>

using tavrin::AlertType;

class TestRemovalQuestions : public QObject {
    Q_OBJECT
private:
    QList<tavrin::platform::FolderIcon::Call> mIconCalls;

    // Answers the question with the given button and notes the picture it showed.
    static ScriptedAnswerer::DialogAnswer answer(bool confirm, QString* picture)
    {
        // The picture is read before the click, while the dialog is still open. The pointer is
        // captured by value, so the string it points to must outlive the dialog, and the unchecked
        // cast means this answer may be queued only for an AskWindow.
        return [confirm, picture](QDialog& dialog) {
            *picture = static_cast<tavrin::AskWindow&>(dialog).IconName();
            ScriptedAnswerer::Click(confirm ? tavrin::kOk() : tavrin::kCancelLS())(dialog);
        };
    }

private slots:
    void init()
    {
        App::InDarkMode = false;
        // Removing a folder takes its custom icon off; record that instead of running gio.
        mIconCalls.clear();
        tavrin::platform::FolderIcon::SetRecorderForTests(&mIconCalls);
    }
    // QtTest runs this after each test function and data row, failed ones included, so no pointer
    // to mIconCalls stays installed once the test object is gone.
    void cleanup() { tavrin::platform::FolderIcon::SetRecorderForTests(nullptr); }

    void alertBoxShowsTheMessageWithTheKindsPicture()
    {
        ScriptedAnswerer user;
        QString picture;
        user.Queue([&](QDialog& dialog) {
            picture = static_cast<tavrin::AlertWindow&>(dialog).IconName();
            // The alert is closed from the keyboard, without looking for a button by its text.
            ScriptedAnswerer::Key(Qt::Key_Return)(dialog);
        });
        tavrin::AlertBox(QStringLiteral("A valid relay address is required."), AlertType::Warning);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().className, QStringLiteral("tavrin::AlertWindow"));
        QCOMPARE(user.dialogs.first().labels, QStringList({"A valid relay address is required."}));
        QCOMPARE(picture, QStringLiteral("warn64dk"));
    }

    void removingADeviceAsksAndRemovesOnlyOnConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancel") << false;
        QTest::newRow("confirm") << true;
    }
    void removingADeviceAsksAndRemovesOnlyOnConfirmation()
    {
        QFETCH(bool, confirm);
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString device = DeviceID('B');
        // The device is also listed in folder f1, so the question is asked about a device still in
        // use.
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {device})},
                                      {DeviceEntry(device, "B")})));
        f.answerInSync(true);

        ScriptedAnswerer user;
        QString picture;
        user.Queue(answer(confirm, &picture));
        QCOMPARE(tavrin::AskUserRemoveDevice(device), confirm);

        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels, QStringList({tavrin::kDeleteDeviceWarningText()}));
        QCOMPARE(user.dialogs.first().buttons, QStringList({tavrin::kCancelLS(), tavrin::kOk()}));
        QCOMPARE(picture, QStringLiteral("info64dk"));
        // Compared without waiting: on confirmation the device must have left the local
        // configuration by the time the call returns, though the post may still be on its way.
        QCOMPARE(f.config()->HasDeviceWithID(device), !confirm);
        if (!confirm) {
            QCOMPARE(f.config()->state, 0);
            QVERIFY(f.posts().isEmpty());
            return;
        }
        // Spins the event loop until the post arrives or the wait times out. The next line calls
        // first(), which needs a non-empty list.
        QTRY_COMPARE(f.posts().size(), 1);
        QVERIFY(!IDsOf(f.posts().first().value("devices").toArray(), "deviceID").contains(device));
        QTRY_COMPARE(f.config()->state, 0);
    }

    void removingAFolderAsksByItsPresenceOnDisk_data()
    {
        QTest::addColumn<bool>("onDisk");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("on disk, cancel") << true << false;
        QTest::newRow("on disk, confirm") << true << true;
        QTest::newRow("gone from disk, confirm") << false << true;
    }
    void removingAFolderAsksByItsPresenceOnDisk()
    {
        QFETCH(bool, onDisk);
        QFETCH(bool, confirm);
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString path = f.home.path() + "/Photos";
        // The directory must be made before the question is asked, as its presence decides which
        // text is expected.
        if (onDisk)
            QVERIFY(QDir().mkpath(path));
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", path)})));
        f.answerInSync(true);

        ScriptedAnswerer user;
        QString picture;
        user.Queue(answer(confirm, &picture));
        QCOMPARE(tavrin::AskUserRemoveFolder(QStringLiteral("f1")), confirm);

        const QString expected = onDisk ? tavrin::kRemoveFolderWarningText()
                                        : QStringLiteral("This will remove the folder from tavrin.");
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels, QStringList({expected}));
        QCOMPARE(picture, QStringLiteral("info64dk"));
        QCOMPARE(bool(f.config()->GetFolderByID(QStringLiteral("f1"))), !confirm);
        // The folder itself is never deleted.
        QCOMPARE(QDir(path).exists(), onDisk);
        if (confirm) {
            QTRY_COMPARE(f.posts().size(), 1);
            // f1 was the only folder loaded, so removing it leaves an empty array in the post.
            QVERIFY(f.posts().first().value("folders").toArray().isEmpty());
            QTRY_COMPARE(f.config()->state, 0);
        } else {
            QVERIFY(f.posts().isEmpty());
        }
    }

    void anUnknownFolderIsNotAskedAbout()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        // No answer is queued, since an id that matches no folder must give false without opening
        // a dialog.
        ScriptedAnswerer user;
        QVERIFY(!tavrin::AskUserRemoveFolder(QStringLiteral("nope")));
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(f.posts().isEmpty());
    }
};

// The dialogs are widgets, so the test needs a main with a full application object. The moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRemovalQuestions)
#include "tst_removalquestions.moc"
