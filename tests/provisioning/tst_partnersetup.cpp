/*
 * Runs PartnerSetup on a config.xml in a temporary home and checks the file, the App globals, the
 * trace texts and the number of restarts asked for. The steps build on one another:
 * AddPartnerDevice takes the partner's ID from the gwdevid resource and enters the device,
 * FinishAfterSignIn looks for the delivery folder or aligns the device names, and AcceptFolder
 * writes the folder entry. They pass state through App::PartnerDeviceID, App::emailAddress and
 * tavrin::mMyID, which init and cleanup empty around the tests. Most checks compare whole files
 * byte for byte, so an unwanted rewrite shows up as well as a wrong one.
 */
#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "platform/ResourceFolder.h"
#include "common/RuntimeException.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "config/records/Folder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonInstaller.h"
#include "provisioning/PartnerSetup.h"
#include "support/FakeDaemon.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QScopeGuard>
#include <QtTest>

using tavrin::PartnerSetup;

namespace {
// Has to equal the ID that FakeDaemon::WriteResources puts into gwdevid: tests that write no
// gwdevid of their own expect it after AddPartnerDevice.
const QString kPartner = QStringLiteral("GLNTWRK-P4RTN3I-D3VBC3X-7QK2MDH-B5HCCBD-E6F3GA3-K4L7M2N-PDQ5RAD");
const QString kLaptop = QStringLiteral("AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA-AAAAAAA");
const QString kOther = QStringLiteral("BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBBN-BBBBBBB-BBBBBAO");
const QString kEmail = QStringLiteral("ana@example.com");

// A file that cannot be opened reads as empty bytes, so a missing file and an empty one compare
// equal. Where the difference matters, a test must also ask QFileInfo::exists.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders first, because QFile does not. A failed QVERIFY returns from this
// helper alone: the test is marked as failed, but its caller runs on. The file is closed, and so
// flushed, when the helper returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Worked out anew at each call, so a test has to construct its TestHome before the first use.
QString configPath()
{
    return QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("config.xml"));
}
// Holds the delivery folder's ID between attempts: AcceptFolder writes it when there is none and
// otherwise uses what is stored.
QString regFolderIDPath()
{
    return QDir(tavrin::DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("regfolderid"));
}

// The build must define TAVRIN_TEST_DATA_DIR as a string literal, since it is joined to the rest
// of the path at compile time.
QByteArray fixture()
{
    return readBytes(QStringLiteral(TAVRIN_TEST_DATA_DIR "/provisioning/config.xml"));
}

// The first entry under the root of a config.xml text.
QByteArray firstEntryLine(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    return lines.value(1).trimmed();
}
} // namespace

// QtTest runs init and cleanup around every data row, so rows do not see each other's globals. The
// resource folder, in contrast, lasts as long as the test object and is filled again by init.
class TestPartnerSetup : public QObject {
    Q_OBJECT
    QTemporaryDir mResources;
    // Counts the restarts PartnerSetup asks for; the requester set in init raises it in place of a
    // real restart.
    int mRestarts = 0;

private slots:
    void init()
    {
        // Written again for each row, which brings gwdevid back after a test has removed or
        // overwritten it.
        FakeDaemon::WriteResources(mResources.path(), QStringLiteral("tavrind v1.0.0"));
        tavrin::ResourceFolder::SetPathForTests(mResources.path());
        mRestarts = 0;
        // The lambda holds this object's address, so cleanup has to take it out again.
        PartnerSetup::SetRestartRequesterForTests([this] { ++mRestarts; });
        App::emailAddress.clear();
        App::PartnerDeviceID.clear();
        App::PartnerFolderExists = false;
        tavrin::mMyID.clear();
        App::config = tavrin::Configuration::GetInstance();
    }
    void cleanup()
    {
        tavrin::ResourceFolder::SetPathForTests({});
        PartnerSetup::SetRestartRequesterForTests({});
        App::emailAddress.clear();
        App::PartnerDeviceID.clear();
        App::PartnerFolderExists = false;
        tavrin::mMyID.clear();
        App::config = nullptr;
        // Must not survive a row: partnerIDIsTrimmedAndChecked takes a set initialDevice as proof
        // that the partner was accepted.
        App::initialDevice.reset();
    }

    // Calls the device step twice on one file. The first call enters the partner and the second
    // must recognise it and leave the file alone.
    void deviceStepAddsThePartnerOnce()
    {
        TestHome home;
        TraceReader::Start();
        writeBytes(configPath(), fixture());
        PartnerSetup::AddPartnerDevice();

        QCOMPARE(App::PartnerDeviceID, kPartner);
        QVERIFY(App::initialDevice);
        QCOMPARE(App::initialDevice->deviceID, kPartner);
        QCOMPARE(App::initialDevice->name, QStringLiteral("GlintWerk"));
        // Kept as the reference for the second call further down.
        const QByteArray once = readBytes(configPath());
        // The partner's entry goes in right under the root, ahead of the devices the fixture
        // already holds.
        QVERIFY(firstEntryLine(once).startsWith("<device id=\"" + kPartner.toUtf8() + "\" name=\"GlintWerk\""));
        QCOMPARE(once.count(kPartner.toUtf8()), 1);
        // Names are not blanked while nobody is signed in.
        QVERIFY(once.contains("name=\"ana-laptop\""));
        // The step changes config.xml without asking for a restart, unlike FinishAfterSignIn,
        // which asks for one after a save.
        QCOMPARE(mRestarts, 0);

        // Equal bytes alone would not reveal a rewrite with the same content, so the modification
        // time is compared too. The 20 ms wait lets a rewrite get a different time.
        const QDateTime modified = QFileInfo(configPath()).lastModified();
        QTest::qWait(20);
        PartnerSetup::AddPartnerDevice();
        QCOMPARE(readBytes(configPath()), once);
        QCOMPARE(QFileInfo(configPath()).lastModified(), modified);
        // The trace covers both calls, yet holds just the two texts of the first: the second call
        // logs nothing.
        QCOMPARE(TraceReader::Texts(), (QStringList{QStringLiteral("Adding GlentWerk device."),
                                                    QStringLiteral("Saving new config.xml to add GlintWerk device")}));
    }

    void deviceStepNeverStopsTheStartUp_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no config.xml at all
        // A default QByteArray is null, which the test tells apart from content that is merely
        // empty.
        QTest::newRow("config.xml never appears") << QByteArray();
        QTest::newRow("not well-formed") << QByteArray("<configuration><device id=");
    }
    // A missing or cut config.xml must not make this step throw. The partner's ID is still taken
    // over, since the later steps depend on it, and the file is neither created nor changed.
    // FinishAfterSignIn treats a cut file differently and throws.
    void deviceStepNeverStopsTheStartUp()
    {
        QFETCH(QByteArray, content);
        TestHome home;
        if (!content.isNull())
            writeBytes(configPath(), content);
        PartnerSetup::AddPartnerDevice();
        QCOMPARE(App::PartnerDeviceID, kPartner);
        QCOMPARE(readBytes(configPath()), content.isNull() ? QByteArray() : content);
        // readBytes gives empty bytes for a missing file too, so this check is what shows that no
        // file was created.
        QCOMPARE(QFileInfo::exists(configPath()), !content.isNull());
    }

    // With gwdevid gone there is no partner to enter: the ID stays empty and config.xml keeps its
    // bytes.
    void withoutAPartnerIDNothingIsWritten()
    {
        TestHome home;
        // Must come after init, which has just put the file there.
        QFile::remove(QDir(mResources.path()).filePath(QStringLiteral("gwdevid")));
        writeBytes(configPath(), fixture());
        PartnerSetup::AddPartnerDevice();
        QCOMPARE(App::PartnerDeviceID, QString());
        QCOMPARE(readBytes(configPath()), fixture());
    }

    void partnerIDIsTrimmedAndChecked_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("partner"); // empty: no partner device anywhere
        // The file's text is not the bare ID here. A line end that stayed on would become part of
        // the id attribute and of later comparisons.
        QTest::newRow("line end after the ID") << kPartner.toUtf8() + "\n" << kPartner;
        QTest::newRow("CR LF and blanks") << "  " + kPartner.toUtf8() + "\r\n" << kPartner;
        QString wrongCheck = kPartner;
        // An ID has eight groups of 7 characters and 7 hyphens, 63 in all, so index 62 is the last
        // character. The condition guarantees a real change; here the final D becomes A, and the
        // ID no longer matches its check characters.
        wrongCheck[62] = wrongCheck[62] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
        QTest::newRow("wrong check character") << wrongCheck.toUtf8() << QString();
        // Base32 uses the digits 2 to 7, while this text contains 0, 1, 8 and 9. Its length and
        // grouping are right, so the alphabet has to be checked as well.
        QTest::newRow("digits outside the alphabet")
            << QByteArray("GLNTWRK-P4RTN3R-D3V1C3X-7QK2M9A-B5H8C1D-E6F3G0J-K4L7M2N-P9Q5R8S") << QString();
        // Trimming takes blanks off the ends alone, so 63 + 1 + 63 = 127 characters remain. The
        // text is refused as a whole; the first ID is not picked out of it.
        QTest::newRow("two IDs") << kPartner.toUtf8() + " " + kPartner.toUtf8() << QString();
    }
    // A usable ID is stored without the blanks around it. An unusable one counts as no partner at
    // all, and the folder step must still work without one.
    void partnerIDIsTrimmedAndChecked()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, partner);
        TestHome home;
        TraceReader::Start();
        // Replaces the valid gwdevid from init and has to happen before AddPartnerDevice reads it.
        writeBytes(QDir(mResources.path()).filePath(QStringLiteral("gwdevid")), file);
        writeBytes(configPath(), fixture());
        PartnerSetup::AddPartnerDevice();
        QCOMPARE(App::PartnerDeviceID, partner);
        QCOMPARE(bool(App::initialDevice), !partner.isEmpty());
        if (partner.isEmpty()) {
            QCOMPARE(readBytes(configPath()), fixture());
            // The refusal is told in the trace, as AddPartnerDevice itself goes on quietly.
            QVERIFY(TraceReader::Texts().join('\n').contains("not a valid device ID"));
            // The delivery folder then has this device alone.
            App::emailAddress = QStringLiteral("ana@example.com");
            tavrin::mMyID = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
            QVERIFY(PartnerSetup::AddFolderToConfigXML("dlvr-1", App::emailAddress, home.path() + "/delivery"));
            const QByteArray written = readBytes(configPath());
            // The refused text must not slip in by way of the folder's device list either. It is
            // trimmed for the search because a line end would keep it from being found.
            QVERIFY(!written.contains(file.trimmed()));
            QVERIFY(written.contains("dlvr-1"));
        } else {
            const QByteArray written = readBytes(configPath());
            QVERIFY(written.contains("<device id=\"" + kPartner.toUtf8() + "\" name=\"GlintWerk\""));
            // A line end kept in the ID could be saved as it is or as the character reference
            // &#10;, so both spellings are looked for.
            QVERIFY(!written.contains(kPartner.toUtf8() + "\n\""));
            QVERIFY(!written.contains(kPartner.toUtf8() + "&#10;"));
        }
    }

    // With the address known and no delivery folder in the file, FinishAfterSignIn gives the
    // user's devices the address as their name, saves once and asks for one restart. A second call
    // finds the names already right.
    void folderCheckAlignsNamesAndRestartsOnce()
    {
        TestHome home;
        writeBytes(configPath(), fixture());
        PartnerSetup::AddPartnerDevice();
        // Set after the device step on purpose: that step is meant to run before anybody is signed
        // in.
        App::emailAddress = kEmail;
        // Started here so that the device step's own texts stay out of the comparison.
        TraceReader::Start();

        PartnerSetup::FinishAfterSignIn();
        QCOMPARE(TraceReader::Texts(), (QStringList{QStringLiteral("Saving new config.xml"),
                                                    QStringLiteral("Restarting tavrind to load new config.xml")}));
        const QByteArray saved = readBytes(configPath());
        QVERIFY(!saved.contains("name=\"ana-laptop\""));
        // Two entries now carry the address. The partner's is not among them, as the next check
        // shows.
        QCOMPARE(saved.count("name=\"ana@example.com\""), 2);
        QVERIFY(saved.contains("name=\"GlintWerk\""));
        QCOMPARE(mRestarts, 1);
        // Saving names is no sign of a folder: none in the fixture is labelled with this address.
        QVERIFY(!App::PartnerFolderExists);

        // Nothing left to change: no write, no restart.
        PartnerSetup::FinishAfterSignIn();
        QCOMPARE(readBytes(configPath()), saved);
        QCOMPARE(mRestarts, 1);
    }

    // A huge label ahead of the delivery folder is passed over, and the folder found behind it.
    void folderCheckPassesAHugeLabel()
    {
        TestHome home;
        App::PartnerDeviceID = kPartner;
        // Written in mixed case while the label is in lower case, so the folder is found only if
        // the comparison ignores case.
        App::emailAddress = QStringLiteral("Ana@Example.COM");
        // The repeated piece is 22 bytes long, so the label runs to 8,800,000 bytes. It contains
        // the address again and again without being equal to it, so a search for the address
        // inside labels would stop at the wrong folder.
        const QByteArray text = "<configuration>\n    <folder id=\"big\" label=\"" + QByteArray("ana@example.com &amp; ").repeated(400000)
                                + "\"/>\n    <folder id=\"f\" label=\"ana@example.com\"/>\n</configuration>\n";
        writeBytes(configPath(), text);
        TraceReader::Start();
        PartnerSetup::FinishAfterSignIn();
        QCOMPARE(TraceReader::Texts(), QStringList{QStringLiteral("GlintWerk folder exists. Initial setup already done.")});
        QVERIFY(App::PartnerFolderExists);
        // The large file is read through but not written back.
        QCOMPARE(readBytes(configPath()), text);
        QCOMPARE(mRestarts, 0);
    }

    // The found folder ends the check: no save and no restart, although a device name differs from
    // the address.
    void folderCheckWithTheFolderInPlaceChangesNothing()
    {
        TestHome home;
        App::PartnerDeviceID = kPartner;
        App::emailAddress = QStringLiteral("Ana@Example.COM");
        // The device with the name "old" stands ahead of the folder, so the check meets a name to
        // change before it meets the folder that makes the change unnecessary.
        const QByteArray text = "<configuration>\n    <device id=\"" + kLaptop.toUtf8() + "\" name=\"old\"/>\n"
                                "    <folder id=\"f\" label=\"ana@example.com\"/>\n</configuration>\n";
        writeBytes(configPath(), text);
        TraceReader::Start();
        PartnerSetup::FinishAfterSignIn();
        QCOMPARE(TraceReader::Texts(), QStringList{QStringLiteral("GlintWerk folder exists. Initial setup already done.")});
        QVERIFY(App::PartnerFolderExists);
        QCOMPARE(readBytes(configPath()), text); // the name aligned before the folder is dropped
        QCOMPARE(mRestarts, 0);
    }

    // A start that did not sign in knows no address to tell the user's delivery folder by; a
    // folder shared with the partner is one all the same, and no second one is offered beside it.
    void withoutAnAddressAFolderSharedWithThePartnerIsTheDeliveryFolder_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("folderDevices");
        QTest::addColumn<bool>("found");

        const QString partnerAndLaptop = kLaptop + QLatin1Char(' ') + kPartner;
        QTest::newRow("not signed in, shared with the partner") << QString() << partnerAndLaptop << true;
        // Device IDs are compared without regard to case.
        QTest::newRow("not signed in, the partner's ID in lower case") << QString() << kPartner.toLower() << true;
        // Two devices share this folder, but neither is the partner, so sharing as such is not
        // enough.
        QTest::newRow("not signed in, shared with others only") << QString() << (kLaptop + QLatin1Char(' ') + kOther)
                                                                << false;
        // An empty device list makes the test leave the folder element out altogether.
        QTest::newRow("not signed in, no folder") << QString() << QString() << false;
        // Another address's delivery folder is not this user's.
        QTest::newRow("signed in as another address") << kEmail << partnerAndLaptop << false;
    }
    // Builds a config.xml with at most one folder, labelled with somebody else's address, and
    // checks whether FinishAfterSignIn takes it as the delivery folder. With an address known the
    // label decides; without one, the partner among the folder's devices does.
    void withoutAnAddressAFolderSharedWithThePartnerIsTheDeliveryFolder()
    {
        QFETCH(QString, address);
        QFETCH(QString, folderDevices);
        QFETCH(bool, found);
        TestHome home;
        App::PartnerDeviceID = kPartner;
        App::emailAddress = address;
        // The partner is the one device entry with a name, and that name is left alone. So even
        // the signed-in row, which finds no folder, has nothing to align and expects the same
        // bytes and no restart.
        QByteArray text = "<configuration>\n    <device id=\"" + kPartner.toUtf8() + "\" name=\"GlintWerk\"/>\n";
        if (!folderDevices.isEmpty()) {
            text += "    <folder id=\"d\" label=\"bo@example.com\" path=\"/home/bo/Desktop/GlintWerk-Delivery\">\n";
            for (const QString& device : folderDevices.split(QLatin1Char(' ')))
                text += "        <device id=\"" + device.toUtf8() + "\" introducedBy=\"\"/>\n";
            text += "    </folder>\n";
        }
        text += "</configuration>\n";
        writeBytes(configPath(), text);

        PartnerSetup::FinishAfterSignIn();
        QCOMPARE(App::PartnerFolderExists, found);
        QCOMPARE(mRestarts, 0);
        QCOMPARE(readBytes(configPath()), text);
    }

    // The two failures end differently: a missing config.xml is passed over in silence, a cut one
    // is thrown as a RuntimeException whose message is fit for the user.
    void folderCheckFailures()
    {
        TestHome home;
        App::emailAddress = kEmail;
        PartnerSetup::FinishAfterSignIn(); // no file: nothing
        QCOMPARE(mRestarts, 0);
        writeBytes(configPath(), "<configuration>");
        // What the user is shown names the file and what is wrong with it.
        try {
            // If nothing is thrown, the QFAIL after it ends the test as failed.
            PartnerSetup::FinishAfterSignIn();
            QFAIL("a cut config.xml was taken");
        } catch (const tavrin::RuntimeException& error) {
            // U+2068 and U+2069 are the Unicode isolates that keep the path's writing direction
            // from disturbing the sentence around it. Only the start is compared, which leaves the
            // parser's details open.
            QVERIFY2(error.Message().startsWith(QStringLiteral("The daemon's configuration file \u2068") + configPath()
                                                + QStringLiteral("\u2069 cannot be read: The XML text is not well-formed")),
                     qPrintable(error.Message()));
        }
        // The cut file stays as it was and is not replaced by an empty or repaired one.
        QCOMPARE(readBytes(configPath()), QByteArray("<configuration>"));
    }

    // One folder, however its path is written, is never configured twice: the second would sync
    // the same files under another ID.
    void aSecondFolderOnAConfiguredPathIsRefused_data()
    {
        QTest::addColumn<QString>("configured"); // the path config.xml holds; "$HOME" is the test's home
        QTest::addColumn<QString>("picked");
        // Each row writes one and the same folder in two ways, first as config.xml has it and then
        // as the user picks it.
        QTest::newRow("same text") << "$HOME/Desktop/GlintWerk-Delivery" << "$HOME/Desktop/GlintWerk-Delivery";
        QTest::newRow("trailing slash") << "$HOME/Desktop/GlintWerk-Delivery/" << "$HOME/Desktop/GlintWerk-Delivery";
        // A leading tilde in config.xml stands for the home folder and has to be expanded before
        // comparing.
        QTest::newRow("tilde") << "~/Desktop/GlintWerk-Delivery" << "$HOME/Desktop/GlintWerk-Delivery";
        // No comparison of texts can match these two; the link has to be followed to its target.
        QTest::newRow("through a link") << "$HOME/Desktop/GlintWerk-Delivery" << "$HOME/link-to-delivery";
    }
    // AcceptFolder must return a message, ask for another choice, hand no folder to the sink and
    // leave config.xml as it was.
    void aSecondFolderOnAConfiguredPathIsRefused()
    {
        QFETCH(QString, configured);
        QFETCH(QString, picked);
        TestHome home;
        configured.replace(QStringLiteral("$HOME"), home.path());
        picked.replace(QStringLiteral("$HOME"), home.path());
        // The folder has to exist, or the link made next would lead nowhere and could not be
        // resolved.
        QVERIFY(QDir().mkpath(home.path() + QStringLiteral("/Desktop/GlintWerk-Delivery")));
        QVERIFY(QFile::link(home.path() + QStringLiteral("/Desktop/GlintWerk-Delivery"),
                            home.path() + QStringLiteral("/link-to-delivery")));
        // Another user signed in before: the delivery folder is labelled with their address.
        QByteArray xml = fixture();
        // Relies on the fixture's root tag having exactly this text. With any other, nothing is
        // replaced, no folder is configured, and the message check below fails.
        xml.replace("<configuration version=\"37\">",
                    "<configuration version=\"37\">\n    <folder id=\"old-1\" label=\"bo@example.com\" path=\""
                        + configured.toUtf8() + "\" type=\"readwrite\"></folder>");
        writeBytes(configPath(), xml);
        App::PartnerDeviceID = kPartner;
        App::emailAddress = kEmail;
        tavrin::mMyID = kOther;
        bool added = false;
        PartnerSetup::SetFolderSink([&added](std::shared_ptr<tavrin::Folder>) { added = true; });
        // Takes the sink out even when a failed check returns early; its lambda refers to the
        // local variable added.
        const auto unsink = qScopeGuard([] { PartnerSetup::SetFolderSink({}); });

        bool chooseAnother = false;
        // An empty result means success, any other text is the message for the user. The true says
        // that the user picked the folder; with false the path is ignored and the default folder
        // is used.
        const QString message = PartnerSetup::AcceptFolder(true, picked, QStringLiteral("GlintWerk-Delivery"), &chooseAnother);
        QVERIFY2(message.contains(QStringLiteral("is already shared as \"\u2068bo@example.com\u2069\"")), qPrintable(message));
        // Tells the caller that another folder would solve the problem, so that it can offer the
        // folder dialog again.
        QVERIFY(chooseAnother);
        QVERIFY(!added);
        QCOMPARE(readBytes(configPath()), xml);
        // The default folder is the same folder: refused the same way.
        QVERIFY(!PartnerSetup::AcceptFolder(false, QString(), QStringLiteral("GlintWerk-Delivery"), &chooseAnother).isEmpty());
        QVERIFY(chooseAnother);
        QCOMPARE(readBytes(configPath()), xml);
    }

    // Everything in the delivery folder goes to the partner.
    void foldersThatHoldTheUsersFilesAreRefused_data()
    {
        QTest::addColumn<QString>("picked"); // "$HOME" is the test's home
        QTest::addColumn<bool>("refused");
        // The refused rows are folders that contain the user's other files: the Desktop, the home
        // folder and what lies above them. A folder of its own on or beside the Desktop is
        // accepted.
        QTest::newRow("the Desktop") << "$HOME/Desktop" << true;
        QTest::newRow("the Desktop with a slash") << "$HOME/Desktop/" << true;
        QTest::newRow("the home folder") << "$HOME" << true;
        // The path has to be resolved before it is judged, since its text begins with the home
        // folder but leads out of it.
        QTest::newRow("the folder above home") << "$HOME/.." << true;
        QTest::newRow("the root") << "/" << true;
        QTest::newRow("a folder on the Desktop") << "$HOME/Desktop/For GlintWerk" << false;
        QTest::newRow("a folder beside the Desktop") << "$HOME/Deliveries" << false;
    }
    // RefusedDeliveryFolder and AcceptFolder have to agree on every row, because the first can be
    // asked at picking time and the second decides on OK.
    void foldersThatHoldTheUsersFilesAreRefused()
    {
        QFETCH(QString, picked);
        QFETCH(bool, refused);
        TestHome home;
        picked.replace(QStringLiteral("$HOME"), home.path());
        // Returns true for folders that are already there, so the rows for the home folder and the
        // root pass here as well.
        QVERIFY(QDir().mkpath(picked));
        QVERIFY(QDir().mkpath(tavrin::platform::SpecialFolders::Desktop()));
        writeBytes(configPath(), fixture());
        App::PartnerDeviceID = kPartner;
        App::emailAddress = kEmail;
        tavrin::mMyID = kOther;
        // Accepts the folder and drops it; the rows concern the path and the file.
        PartnerSetup::SetFolderSink([](std::shared_ptr<tavrin::Folder>) {});
        const auto unsink = qScopeGuard([] { PartnerSetup::SetFolderSink({}); });

        QCOMPARE(!PartnerSetup::RefusedDeliveryFolder(picked).isEmpty(), refused);
        bool chooseAnother = false;
        const QString message = PartnerSetup::AcceptFolder(true, picked, QStringLiteral("GlintWerk-Delivery"), &chooseAnother);
        QCOMPARE(!message.isEmpty(), refused);
        QCOMPARE(chooseAnother, refused);
        // Compares two truths: the file is unchanged exactly when the folder was refused.
        QCOMPARE(readBytes(configPath()) == fixture(), refused);
    }

    // The complete good case: the Desktop folder is created, a new ID is stored in regfolderid,
    // the entry is written to config.xml, and the sink gets a matching Folder.
    void acceptWithTheDefaultFolder()
    {
        TestHome home;
        writeBytes(configPath(), fixture());
        App::PartnerDeviceID = kPartner;
        App::emailAddress = kEmail;
        tavrin::mMyID = kOther;
        TraceReader::Start();
        std::shared_ptr<tavrin::Folder> inMemory;
        PartnerSetup::SetFolderSink([&inMemory](std::shared_ptr<tavrin::Folder> folder) { inMemory = folder; });

        QCOMPARE(PartnerSetup::AcceptFolder(false, QString(), QStringLiteral("GlintWerk-Delivery")), QString());
        // Removed before the later calls, as the lambda writes to the local inMemory.
        PartnerSetup::SetFolderSink({});
        QCOMPARE(TraceReader::Texts(), QStringList{QStringLiteral("Saving new GlintWerk folder to config.xml")});

        const QString folder = QDir(tavrin::platform::SpecialFolders::Desktop()).filePath(QStringLiteral("GlintWerk-Delivery"));
        QCOMPARE(PartnerSetup::DefaultFolderPath(QStringLiteral("GlintWerk-Delivery")), folder);
        QVERIFY(QFileInfo(folder).isDir());
        const QString folderID = QString::fromUtf8(readBytes(regFolderIDPath()));
        // Two groups of seven hexadecimal digits, then the first group of this device's ID. With
        // kOther that is BBBBBBB, as in 0A1B2C3-D4E5F60-BBBBBBB.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{7}-[0-9A-F]{7}-BBBBBBB$")).match(folderID).hasMatch());

        const QByteArray saved = readBytes(configPath());
        // The new folder goes in as the first entry under the root. The line is compared whole, so
        // a change to an attribute, its value or the order needs a change here too.
        QCOMPARE(firstEntryLine(saved),
                 "<folder id=\"" + folderID.toUtf8() + "\" label=\"ana@example.com\" path=\"" + folder.toUtf8()
                     + "\" type=\"readwrite\" rescanIntervalS=\"60\" ignorePerms=\"false\" autoNormalize=\"true\">");
        // Shared with the partner, then with this device as the daemon names it.
        const qsizetype at = saved.indexOf("<folder id=\"" + folderID.toUtf8());
        // Both searches start at the folder's own tag, so entries before it play no part.
        QVERIFY(saved.indexOf("<device id=\"" + kPartner.toUtf8() + "\" introducedBy=\"\"/>", at)
                < saved.indexOf("<device id=\"" + kOther.toUtf8() + "\" introducedBy=\"\"/>", at));

        // The model gets the same folder, this device first and the partner second.
        QVERIFY(inMemory);
        QCOMPARE(inMemory->id, folderID);
        QCOMPARE(inMemory->label, kEmail);
        QCOMPARE(inMemory->path, folder);
        QCOMPARE(inMemory->devices.size(), 2);
        QCOMPARE(inMemory->devices.at(0).deviceID, kOther);
        QCOMPARE(inMemory->devices.at(1).deviceID, kPartner);

        // The next start finds it and opens nothing.
        PartnerSetup::FinishAfterSignIn();
        // The label just written equals the address, which is how FinishAfterSignIn recognises the
        // folder. It then leaves the device names alone and needs no restart.
        QVERIFY(App::PartnerFolderExists);
        QCOMPARE(mRestarts, 0);
    }

    // An ID already in regfolderid is used again, and a picked folder replaces the default one,
    // which is then not created.
    void acceptKeepsTheStoredIDAndThePickedFolder()
    {
        TestHome home;
        writeBytes(configPath(), fixture());
        // The blanks and the line end are left off when the ID is used, while the file itself
        // keeps them.
        writeBytes(regFolderIDPath(), "  kept-id\n");
        App::PartnerDeviceID = kPartner;
        App::emailAddress = kEmail;
        const QString picked = QDir(home.path()).filePath(QStringLiteral("My Deliveries"));
        QDir().mkpath(picked);

        // mMyID is empty here and the call still succeeds, with an ID in store. Without a stored
        // one, the row "device ID unknown" further down is refused.
        QCOMPARE(PartnerSetup::AcceptFolder(true, picked, QStringLiteral("GlintWerk-Delivery")), QString());
        QVERIFY(!QFileInfo::exists(PartnerSetup::DefaultFolderPath(QStringLiteral("GlintWerk-Delivery"))));
        QCOMPARE(readBytes(regFolderIDPath()), QByteArray("  kept-id\n"));
        QVERIFY(firstEntryLine(readBytes(configPath()))
                    .startsWith("<folder id=\"kept-id\" label=\"ana@example.com\" path=\"" + picked.toUtf8() + "\""));
        // mMyID unknown, two candidates: no device of somebody else is added.
        const QByteArray saved = readBytes(configPath());
        // The new folder is the first entry, so the text up to the first closing tag holds its
        // devices and not those of a later folder.
        const QByteArray entry = saved.left(saved.indexOf("</folder>"));
        QVERIFY(entry.contains("<device id=\"" + kPartner.toUtf8() + "\" introducedBy"));
        QVERIFY(!entry.contains("<device id=\"" + kLaptop.toUtf8() + "\" introducedBy"));
        QVERIFY(!entry.contains("<device id=\"" + kOther.toUtf8() + "\" introducedBy"));
    }

    // Each row breaks one condition and leaves the others met, so the start of the message shows
    // which check answered.
    void acceptRefusesWhatWouldBeWrong_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("myID");
        QTest::addColumn<bool>("idFileIsAFolder");
        QTest::addColumn<QString>("messageStart");
        QTest::newRow("not signed in") << QString() << kOther << false << "The delivery folder is labelled";
        QTest::newRow("device ID unknown") << kEmail << QString() << false << "This device's ID is not known yet";
        QTest::newRow("regfolderid unreadable") << kEmail << kOther << true << "The delivery folder's ID could not be read";
    }
    // A refusal must come before anything is written: config.xml keeps its bytes and no
    // regfolderid file appears.
    void acceptRefusesWhatWouldBeWrong()
    {
        QFETCH(QString, email);
        QFETCH(QString, myID);
        QFETCH(bool, idFileIsAFolder);
        QFETCH(QString, messageStart);
        TestHome home;
        writeBytes(configPath(), fixture());
        // A folder in the place of the file makes reading the ID fail, which must not be mistaken
        // for having no ID yet.
        if (idFileIsAFolder)
            QDir().mkpath(regFolderIDPath());
        App::PartnerDeviceID = kPartner;
        App::emailAddress = email;
        tavrin::mMyID = myID;

        const QString message = PartnerSetup::AcceptFolder(false, QString(), QStringLiteral("GlintWerk-Delivery"));
        QVERIFY2(message.startsWith(messageStart), qPrintable(message));
        QCOMPARE(readBytes(configPath()), fixture());
        // Asks for a file rather than for existence, because in the unreadable row a folder of
        // that name is there.
        QCOMPARE(QFileInfo(regFolderIDPath()).isFile(), false);
    }
};

// Runs with a QCoreApplication and so needs no display; nothing tested here may create a widget.
// The .moc include is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPartnerSetup)
#include "tst_partnersetup.moc"
