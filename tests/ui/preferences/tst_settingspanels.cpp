/*
 * Checks the General, Bandwidth, Disk Use and Advanced settings panels: what their fields accept,
 * which warning they give and what values they report. Most tests put a panel into a Host window,
 * type into a field and move the focus away, which starts the field's check. A ScriptedAnswerer
 * records the warning boxes, and Warnings turns them into texts to compare. RunChecks is then
 * called to confirm that the check on demand agrees with the one on leaving. Tests of plain values
 * build the panel without a window, since they need no focus.
 */
#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/Localization.h"
#include "ui/preferences/AdvancedContainerControl.h"
#include "ui/preferences/BandwidthContainerControl.h"
#include "ui/preferences/DiskUseContainerControl.h"
#include "ui/preferences/GeneralContainerControl.h"
#include "ui/widgets/SelectablePopupMenu.h"

#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrin;

namespace {

// A window that holds a panel and one plain field to move the focus to, shown and active so
// that focus changes happen as they do for a user.
template <typename Panel>
struct Host {
    // Declared first because the other widgets are created as its children; it deletes them when
    // the Host goes away.
    QWidget window;
    Panel* panel;
    QLineEdit* elsewhere;
    QPushButton* cancel;

    // Besides the panel there are two places for the focus to go, a field and a button, because a
    // panel treats tabbing away and clicking a button differently.
    Host()
    {
        auto* layout = new QVBoxLayout(&window);
        panel = new Panel(&window);
        elsewhere = new QLineEdit(&window);
        elsewhere->setObjectName(QStringLiteral("elsewhere"));
        cancel = new QPushButton(QStringLiteral("Cancel"), &window);
        layout->addWidget(panel);
        layout->addWidget(elsewhere);
        layout->addWidget(cancel);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Types the text into the field and moves the focus away from it.
    void leave(QLineEdit* field, const QString& text)
    {
        // The field needs the focus first, or there would be nothing to lose. The last step uses
        // the Tab reason, as leaving with the keyboard starts the check at once. If a warning
        // follows, it has been recorded by the time this returns, and the focus may be back in the
        // field.
        field->setFocus(Qt::OtherFocusReason);
        field->setText(text);
        elsewhere->setFocus(Qt::TabFocusReason);
    }
};

// Records the start folder of every folder request besides the scripted answers.
class FolderAnswerer : public ScriptedAnswerer {
public:
    QStringList startFolders;
    // Notes the folder and hands the request on, so queued folders and recorded captions work as
    // in the base class.
    QString ChooseFolder(const QString& caption, const QString& startFolder) override
    {
        startFolders << startFolder;
        return ScriptedAnswerer::ChooseFolder(caption, startFolder);
    }
};

// Gives one line per recorded dialog, in order of appearance. A dialog of another class becomes a
// line naming that class, which cannot equal an expected warning, so the comparison fails and says
// what turned up instead.
QStringList Warnings(const ScriptedAnswerer& user)
{
    QStringList messages;
    for (const auto& dialog : user.dialogs) {
        if (dialog.className != QLatin1String("tavrin::AlertWindow"))
            messages << QStringLiteral("not a warning box: ") + dialog.className;
        else
            messages << dialog.labels.join(QLatin1Char('|'));
    }
    return messages;
}

} // namespace

class TestSettingsPanels : public QObject {
    Q_OBJECT
private slots:
    // The warning texts depend on the language and the pictures on the appearance, so both are set
    // to known values before each test and data row.
    void init()
    {
        App::InDarkMode = false;
        Localization::ResetForTests();
        Localization::SetLanguageForTests(QStringLiteral("en"));
    }
    void cleanup()
    {
        App::InDarkMode = false;
        Localization::ResetForTests();
    }

    // ---- General ----

    void emptyDeviceNameWarnsOnceAndTakesTheFocusBack()
    {
        Host<GeneralContainerControl> host;
        ScriptedAnswerer user;
        host.leave(host.panel->DeviceNameField, QString());
        // Guards the comparison below, which would prove little if the expected text were itself
        // empty.
        QVERIFY(!GeneralContainerControl::kDeviceNameRequiredLS().isEmpty());
        QCOMPARE(Warnings(user), QStringList{GeneralContainerControl::kDeviceNameRequiredLS()});
        QCOMPARE(host.window.focusWidget(), host.panel->DeviceNameField);
        QCOMPARE(host.panel->DeviceNameField->text(), QString());

        // Each further loss of focus warns again; RunChecks warns and answers false.
        host.elsewhere->setFocus(Qt::TabFocusReason);
        QCOMPARE(user.dialogs.size(), 2);
        // RunChecks opens the warning itself as well as answering false, so the count goes from 2
        // to 3 without any focus change.
        QVERIFY(!host.panel->RunChecks());
        QCOMPARE(user.dialogs.size(), 3);
    }

    void clickingAButtonLeavesTheCheckToTheWindow()
    {
        // Clicking the window's Cancel closes it without a word about the field; tabbing to a
        // check box checks it.
        Host<GeneralContainerControl> host;
        ScriptedAnswerer user;
        host.panel->DeviceNameField->setFocus(Qt::OtherFocusReason);
        host.panel->DeviceNameField->clear();
        // The field is empty and has the focus when the button is clicked, yet no warning may
        // appear. The check is only put off: RunChecks still fails right after.
        QTest::mouseClick(host.cancel, Qt::LeftButton);
        QVERIFY(user.dialogs.isEmpty());
        QVERIFY(!host.panel->RunChecks());
        QCOMPARE(user.dialogs.size(), 1);
        host.panel->RestartOnWakeCheckBox->setFocus(Qt::TabFocusReason);
        QCOMPARE(user.dialogs.size(), 2);
        QCOMPARE(host.window.focusWidget(), host.panel->DeviceNameField);
    }

    void deviceNamesThatAreNotEmptyPass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("a name") << "Studio Mac";
        // The name is not trimmed before the check, so three blanks count as a name and stay in
        // the field as typed.
        QTest::newRow("blanks only") << "   ";
    }
    void deviceNamesThatAreNotEmptyPass()
    {
        QFETCH(QString, name);
        Host<GeneralContainerControl> host;
        ScriptedAnswerer user;
        host.leave(host.panel->DeviceNameField, name);
        QVERIFY(host.panel->RunChecks());
        QVERIFY(user.dialogs.isEmpty());
        QCOMPARE(host.panel->DeviceNameField->text(), name);
        QCOMPARE(host.window.focusWidget(), host.elsewhere);
    }

    // ---- Bandwidth ----

    void limitsAreReadInKbpsFromFieldAndUnit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unitRow");
        QTest::addColumn<qint64>("kbps");
        // The unit's row sets the factor: 1.5 Mbps is 1.5 x 1000 = 1500, and 0.0015 Gbps is 0.0015
        // x 1000000 = 1500. The result is a whole number, so 2.4 Kbps gives 2.
        QTest::newRow("1.5 Mbps") << "1.5" << 1 << qint64(1500);
        QTest::newRow("0.0015 Gbps") << "0.0015" << 2 << qint64(1500);
        QTest::newRow("2.4 Kbps") << "2.4" << 0 << qint64(2);
        QTest::newRow("abc") << "abc" << 0 << qint64(0);
        // Row -1 clears the selection of the popup. Without a unit there is no factor, so the rate
        // reads 0 although the field holds a valid 7.
        QTest::newRow("no unit selected") << "7" << -1 << qint64(0);
    }
    void limitsAreReadInKbpsFromFieldAndUnit()
    {
        QFETCH(QString, text);
        QFETCH(int, unitRow);
        QFETCH(qint64, kbps);
        BandwidthContainerControl panel;
        panel.MaxUploadField->setText(text);
        panel.MaxUploadPopUp->setCurrentIndex(unitRow);
        // The download unit is left on its first row, Kbps, so 9 must come back as 9 whatever
        // happens to the upload pair.
        panel.MaxDownloadField->setText(QStringLiteral("9"));
        QCOMPARE(panel.maxSendKbps(), kbps);
        // The pairs are independent: download still reads its own field and unit.
        QCOMPARE(panel.maxRecvKbps(), qint64(9));
    }

    void unitRowsAreTheDaemonsUnitsInOrder()
    {
        BandwidthContainerControl bandwidth;
        // The order is part of the contract, because rates are worked out from the row number:
        // swapping two rows would change a limit by a factor of 1000 or more.
        for (SelectablePopupMenu* popup : {bandwidth.MaxUploadPopUp, bandwidth.MaxDownloadPopUp}) {
            QCOMPARE(popup->count(), 3);
            QCOMPARE(QStringList({popup->itemText(0), popup->itemText(1), popup->itemText(2)}),
                     QStringList({"Kbps", "Mbps", "Gbps"}));
            QCOMPARE(popup->currentIndex(), 0);
        }
        DiskUseContainerControl disk;
        QStringList units;
        for (int row = 0; row < disk.MinDiskSpaceSystemUnitPopupMenu->count(); ++row)
            units << disk.MinDiskSpaceSystemUnitPopupMenu->itemText(row);
        QCOMPARE(units, QStringList({"%", "kB", "MB", "GB", "TB"}));
        QCOMPARE(disk.MinDiskSpaceSystemUnitPopupMenu->currentText(), QStringLiteral("%"));
    }

    void aLimitThatIsNoNumberWarnsForItsOwnField()
    {
        Host<BandwidthContainerControl> host;
        ScriptedAnswerer user;
        host.leave(host.panel->MaxDownloadField, QStringLiteral("2"));
        QVERIFY(user.dialogs.isEmpty());
        host.leave(host.panel->MaxUploadField, QStringLiteral("abc"));
        QVERIFY(!BandwidthContainerControl::kMaxUploadRequiresNumericLS().isEmpty());
        QCOMPARE(Warnings(user), QStringList{BandwidthContainerControl::kMaxUploadRequiresNumericLS()});
        QCOMPARE(host.window.focusWidget(), host.panel->MaxUploadField);
        QCOMPARE(host.panel->MaxUploadField->text(), QStringLiteral("abc"));
        // Text that is no number reads as 0, the same value as an unlimited rate. The warning is
        // what keeps the two apart.
        QCOMPARE(host.panel->maxSendKbps(), qint64(0));

        // On demand the failing upload field is reported; fixed, the download field is next.
        QVERIFY(!host.panel->RunChecks());
        // Upload is corrected before download is spoiled, so the next run gets past the first
        // field and has to move the focus to the second.
        host.panel->MaxUploadField->setText(QStringLiteral("1.5"));
        host.panel->MaxDownloadField->setText(QStringLiteral("lots"));
        QVERIFY(!host.panel->RunChecks());
        QCOMPARE(Warnings(user).last(), BandwidthContainerControl::kMaxDownloadRequiresNumericLS());
        QCOMPARE(host.window.focusWidget(), host.panel->MaxDownloadField);
        host.panel->MaxDownloadField->setText(QStringLiteral("0"));
        QVERIFY(host.panel->RunChecks());
        // One warning from leaving the upload field and one from each of the two failed runs; the
        // run that passes adds none.
        QCOMPARE(user.dialogs.size(), 3);
    }

    // Rates are whole numbers of Kbps from 0 (unlimited) up to what 64 bits hold, in the unit
    // the field is typed in.
    void limitsTheDaemonCannotUseWarn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("unitRow");
        QTest::addColumn<QString>("warning");
        QTest::newRow("0 passes") << "0" << 2 << QString();
        // Just below 9223372036854775807, the largest signed 64-bit number.
        QTest::newRow("the largest Kbps passes") << "9223372036854775000" << 0 << QString();
        QTest::newRow("-5 Gbps") << "-5" << 2 << BandwidthContainerControl::kMaxUploadNegativeLS();
        // In whole Kbps this would come out as 0 and look like no limit, so the sign has to be
        // judged on the typed number.
        QTest::newRow("-0.1 Kbps") << "-0.1" << 0 << BandwidthContainerControl::kMaxUploadNegativeLS();
        QTest::newRow("20 digits of Kbps") << "99999999999999999999" << 0 << BandwidthContainerControl::kMaxUploadTooLargeLS();
        // The limit applies after conversion: as Kbps the number fits, but times 1000000 for Gbps
        // it goes far beyond 64 bits.
        QTest::newRow("fits in Kbps, not in Gbps") << "9223372036854775" << 2 << BandwidthContainerControl::kMaxUploadTooLargeLS();
    }
    void limitsTheDaemonCannotUseWarn()
    {
        QFETCH(QString, text);
        QFETCH(int, unitRow);
        QFETCH(QString, warning);
        Host<BandwidthContainerControl> host;
        ScriptedAnswerer user;
        // The unit is chosen before the field is left, because the check on leaving already uses
        // it.
        host.panel->MaxUploadPopUp->setCurrentIndex(unitRow);
        host.leave(host.panel->MaxUploadField, text);
        QCOMPARE(Warnings(user), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(host.panel->RunChecks(), warning.isEmpty());
    }

    void twoFailingFieldsDoNotHandTheWarningBackAndForth()
    {
        // Leaving one failing field for another failing one: the warning box and the focus
        // coming back must not start the other field's check.
        Host<BandwidthContainerControl> host;
        ScriptedAnswerer user;
        host.panel->MaxDownloadField->setText(QStringLiteral("x"));
        host.panel->MaxUploadField->setFocus(Qt::OtherFocusReason);
        host.panel->MaxUploadField->setText(QStringLiteral("y"));
        // Both fields now hold text that fails, and the focus goes straight from one to the other.
        // One warning, for the field that was left, and the focus back in it are the expected end.
        host.panel->MaxDownloadField->setFocus(Qt::TabFocusReason);
        QCOMPARE(Warnings(user), QStringList{BandwidthContainerControl::kMaxUploadRequiresNumericLS()});
        QCOMPARE(host.window.focusWidget(), host.panel->MaxUploadField);
    }

    // ---- Disk ----

    void freeSpaceTheDaemonCannotUseWarns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("warning");
        QTest::newRow("100 percent passes") << "100" << "%" << QString();
        QTest::newRow("150 GB passes") << "150" << "GB" << QString();
        QTest::newRow("1.5 passes") << "1.5" << "%" << QString();
        // The upper limit of 100 belongs to the percent unit: 150 passes as GB and fails here.
        QTest::newRow("150 percent") << "150" << "%" << DiskUseContainerControl::kMinDiskFreeOverPercentLS();
        QTest::newRow("below 0") << "-1" << "MB" << DiskUseContainerControl::kMinDiskFreeNegativeLS();
        // Exponents are read as numbers, so this is reported as too large and not as text. 1e19
        // exceeds the signed 64-bit maximum of about 9.22e18 even in the smallest size unit.
        QTest::newRow("beyond 64 bits") << "1e19" << "kB" << DiskUseContainerControl::kMinDiskFreeTooLargeLS();
        QTest::newRow("letters") << "ten" << "%" << DiskUseContainerControl::kMinDiskFreeRequiresNumericLS();
        QTest::newRow("empty") << "" << "%" << DiskUseContainerControl::kMinDiskFreeRequiresNumericLS();
    }
    void freeSpaceTheDaemonCannotUseWarns()
    {
        QFETCH(QString, text);
        QFETCH(QString, unit);
        QFETCH(QString, warning);
        Host<DiskUseContainerControl> host;
        ScriptedAnswerer user;
        // Selected by its text, so the data rows do not depend on the order of the popup.
        host.panel->MinDiskSpaceSystemUnitPopupMenu->setCurrentText(unit);
        host.leave(host.panel->MinDiskSpaceField, text);
        QCOMPARE(Warnings(user), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(host.window.focusWidget(), warning.isEmpty() ? host.elsewhere : host.panel->MinDiskSpaceField);
        QCOMPARE(host.panel->MinDiskSpaceField->text(), text);
        // Comes last because a failing run opens another warning box, which would upset the
        // comparison of the recorded ones above.
        QCOMPARE(host.panel->RunChecks(), warning.isEmpty());
    }

    void defaultPathChooserStartsInDocumentsEveryTime()
    {
        TestHome home;
        const QString documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
        const QString chosen = QDir(home.path()).filePath(QStringLiteral("Sync/Projects"));
        QVERIFY(QDir().mkpath(chosen));
        DiskUseContainerControl panel;
        QVERIFY(panel.DefaultPathTextField->isReadOnly());
        FolderAnswerer user;

        // Cancelled while empty: stays empty.
        panel.DefaultPathPushButton->click();
        QCOMPARE(panel.DefaultPathTextField->text(), QString());

        user.QueueFolder(chosen);
        panel.DefaultPathPushButton->click();
        QCOMPARE(panel.DefaultPathTextField->text(), QDir::toNativeSeparators(chosen));

        // The home folder itself is written as its full path, never as "~".
        user.QueueFolder(home.path());
        panel.DefaultPathPushButton->click();
        QCOMPARE(panel.DefaultPathTextField->text(), QDir::toNativeSeparators(home.path()));

        // Cancelled with a path: the path stays.
        panel.DefaultPathPushButton->click();
        QCOMPARE(panel.DefaultPathTextField->text(), QDir::toNativeSeparators(home.path()));

        // Four clicks, two cancelled and two answered, and each one starts in Documents. The path
        // already in the field is not used as the starting point.
        QCOMPARE(user.startFolders, QStringList(4, documents));
        QCOMPARE(user.folderCaptions, QStringList(4, QStringLiteral("Title Property")));
    }

    // ---- Advanced ----

    void listenAddressJoinsBothFieldsAsTheyStand_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("joined");
        // The join is address, colon, port, without any check. An empty part leaves its side
        // blank, as in ":8384", and the brackets of an IPv6 address are neither added nor removed.
        QTest::newRow("IPv4") << "127.0.0.1" << "8384" << "127.0.0.1:8384";
        QTest::newRow("IPv6 keeps its brackets") << "[::1]" << "8384" << "[::1]:8384";
        QTest::newRow("empty address") << "" << "8384" << ":8384";
        QTest::newRow("empty port") << "0.0.0.0" << "" << "0.0.0.0:";
    }
    void listenAddressJoinsBothFieldsAsTheyStand()
    {
        QFETCH(QString, address);
        QFETCH(QString, port);
        QFETCH(QString, joined);
        AdvancedContainerControl panel;
        panel.ListenAddressField->setText(address);
        panel.ListenPortField->setText(port);
        QCOMPARE(panel.listenAddress(), joined);
    }

    void listenerFieldsWarnWithTheirOwnMessage_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("warning"); // empty: no warning
        const QString v4 = AdvancedContainerControl::kListenAddressRequiresIPv4LS();
        const QString v6 = AdvancedContainerControl::kListenAddressRequiresIPv6LS();
        const QString port = AdvancedContainerControl::kListenPortRequiresValidRangeLS();
        // An empty address is allowed, whereas an empty port, in the last row, gets the range
        // warning.
        QTest::newRow("empty address") << "ListenAddressField" << "" << "";
        QTest::newRow("IPv4") << "ListenAddressField" << "192.168.1.10" << "";
        QTest::newRow("bracketed IPv6") << "ListenAddressField" << "[::1]" << "";
        // The opening bracket decides which test applies. "::1" has none, so it is judged as IPv4
        // and gets that message, even though it is a valid IPv6 address.
        QTest::newRow("IPv6 without brackets") << "ListenAddressField" << "::1" << v4;
        QTest::newRow("host name") << "ListenAddressField" << "localhost" << v4;
        QTest::newRow("five parts") << "ListenAddressField" << "1.2.3.4.5" << v4;
        // A part with a leading zero is refused, since some readers take 010 as octal 8 and others
        // as decimal 10.
        QTest::newRow("octal looking") << "ListenAddressField" << "010.0.0.1" << v4;
        QTest::newRow("bracket, never the IPv4 test") << "ListenAddressField" << "[127.0.0.1]" << v6;
        QTest::newRow("port 1") << "ListenPortField" << "1" << "";
        QTest::newRow("port 65535") << "ListenPortField" << "65535" << "";
        QTest::newRow("port 0") << "ListenPortField" << "0" << port;
        QTest::newRow("port 65536") << "ListenPortField" << "65536" << port;
        QTest::newRow("port 80.5") << "ListenPortField" << "80.5" << port;
        QTest::newRow("port word") << "ListenPortField" << "http" << port;
        QTest::newRow("empty port") << "ListenPortField" << "" << port;
    }
    void listenerFieldsWarnWithTheirOwnMessage()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, warning);
        Host<AdvancedContainerControl> host;
        // The data rows name the field by its object name, so renaming one of these widgets breaks
        // the lookup; the check below reports that before the pointer is used.
        auto* edit = host.panel->findChild<QLineEdit*>(field);
        QVERIFY(edit);
        ScriptedAnswerer user;
        host.leave(edit, text);
        QCOMPARE(Warnings(user), warning.isEmpty() ? QStringList() : QStringList{warning});
        QCOMPARE(host.window.focusWidget(), warning.isEmpty() ? static_cast<QWidget*>(host.elsewhere) : edit);
        QCOMPARE(edit->text(), text);
        QCOMPARE(host.panel->RunChecks(), warning.isEmpty());
    }

    void advancedTextsAndWarningPictureFollowTheAppearance_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void advancedTextsAndWarningPictureFollowTheAppearance()
    {
        QFETCH(bool, dark);
        // Set before the panel is built, because the picture is chosen during construction and
        // kept afterwards.
        App::InDarkMode = dark;
        AdvancedContainerControl panel;
        const QPixmap expected = dark ? exclamationtriangle32lt() : exclamationtriangle32dk();
        // Null pixmaps share the cache key 0, so without this check two pictures that failed to
        // load would compare as equal.
        QVERIFY(!expected.isNull());
        QCOMPARE(panel.WarningCanvas->pixmap().cacheKey(), expected.cacheKey());
        // A later change of appearance keeps the picture.
        App::InDarkMode = !dark;
        panel.show();
        QCOMPARE(panel.WarningCanvas->pixmap().cacheKey(), expected.cacheKey());
        QVERIFY(panel.WarningLabel->text().startsWith(QStringLiteral("The settings below are only to be used in "
                                                                     "advanced use cases.  Please do not alter")));
        // The starting values of a new panel, before any configuration is put in; both satisfy the
        // checks for listener fields.
        QCOMPARE(panel.ListenAddressField->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(panel.ListenPortField->text(), QStringLiteral("8443"));
        QVERIFY(!panel.UseTLSCheckBox->isChecked());
        QVERIFY(!panel.DebuggingCheckBox->isChecked());
    }
};

// Supplies main with a QApplication for the widgets; the moc include that follows belongs to the
// test class defined above.
QTEST_MAIN(TestSettingsPanels)
#include "tst_settingspanels.moc"
