/*
 * Checks how release entries and their per-platform archives are read from JSON, validated,
 * cloned, reached by field name and written back. An UpdateInformation holds BinaryInformation
 * records under keys such as MacBinary, so its validity and its export build on theirs. Incomplete
 * data can still be read: IsValid() then answers false and leaves a text in InvalidReason(). Data
 * of the wrong type throws instead. Slots ending in _data fill a table, and Qt Test runs the slot
 * of the same name once per row. The test class has no fields, so the slots do not depend on each
 * other.
 */
#include "common/OutOfBoundsException.h"
#include "common/TypeMismatchException.h"
#include "update/BinaryInformation.h"
#include "update/UpdateInformation.h"
#include "update/UpdateException.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

using Updater::BinaryInformation;
using Updater::UpdateInformation;

namespace {

// Malformed text gives a null document, whose object() is empty. A typo in a literal therefore
// raises no error here and shows up, if at all, as a failed comparison in the calling test.
QJsonObject json(const char* text)
{
    return QJsonDocument::fromJson(text).object();
}

// The scale, the two flags and the texts differ from the defaults listed in defaultExport, so a
// field that was never read cannot pass by luck. Neither archive states whether it needs an
// executable name; that has to follow from its key.
const char* kTwoBinaries = "{\n"
"    \"AppName\": \"tavrin\", \"Version\": \"2.1b3\", \"MinimumRequiredVersion\": \"1.9\",\n"
"    \"ReleaseNotes\": \"<p>Faster</p>\", \"ImageURL\": \"http://127.0.0.1:1/p.png\", \"ImageScale\": 2,\n"
"    \"UseTransparency\": false, \"RequiresPayment\": true, \"Security Token\": \"x\",\n"
"    \"MacBinary\": {\"URL\": \"https://example.invalid/mac/tavrin.zip\", \"Hash\": \"aa\"},\n"
"    \"LinuxBinary64bit\": {\"URL\": \"https://example.invalid/linux/tavrin-linux.zip\", \"Hash\": \"bb\",\n"
"                         \"ExecutableName\": \"tavrin\"}\n"
"}";

} // namespace

class TestFeedRecords : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of the checks: hash, then URL, then executable name. An empty reason
    // stands for a valid record.
    void binaryValidity_data()
    {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("required");
        QTest::addColumn<QString>("reason");
        QTest::newRow("nothing") << "" << "" << "" << false << "Missing Hash";
        QTest::newRow("hash but no URL") << "aa" << "" << "" << false << "Missing URL";
        // Blanks count as missing, so the fields have to be trimmed before they are tested for
        // emptiness.
        QTest::newRow("blank hash") << "   " << "http://x/a.zip" << "" << false << "Missing Hash";
        QTest::newRow("blank URL") << "aa" << "  " << "" << false << "Missing URL";
        QTest::newRow("name not required") << "aa" << "http://x/a.zip" << "" << false << "";
        QTest::newRow("name required") << "aa" << "http://x/a.zip" << " " << true << "Missing Executable Name";
        // Hash and name are both missing here, and the first failed check decides the text.
        QTest::newRow("name required, hash missing first") << "" << "http://x/a.zip" << "" << true << "Missing Hash";
        QTest::newRow("complete") << "aa" << "http://x/a.zip" << "app" << true << "";
    }
    void binaryValidity()
    {
        QFETCH(QString, hash);
        QFETCH(QString, url);
        QFETCH(QString, executable);
        QFETCH(bool, required);
        QFETCH(QString, reason);
        BinaryInformation binary(required);
        // The record is still empty, yet there is no reason: the text is a result of IsValid() and
        // is not worked out on request.
        QCOMPARE(binary.InvalidReason(), QString());
        binary.Hash = hash;
        binary.URL = url;
        binary.ExecutableName = executable;
        // IsValid() has to run before InvalidReason() is compared, because the evaluation is what
        // stores the text.
        QCOMPARE(binary.IsValid(), reason.isEmpty());
        QCOMPARE(binary.InvalidReason(), reason);
        // A later valid evaluation empties the reason again.
        binary.Hash = "aa";
        binary.URL = "http://x/a.zip";
        binary.ExecutableName = "app";
        QVERIFY(binary.IsValid());
        QCOMPARE(binary.InvalidReason(), QString());
    }

    void binaryFromJson()
    {
        // One key of each kind: a plain text, a nested object where a text is expected, a flag,
        // and a key the record does not have. The last one must not make the reading fail.
        const QJsonObject data =
            json("{\"URL\": \"u\", \"Hash\": {\"nested\": 1}, \"IsExecutableNameRequired\": true, \"Other\": 3}");
        // The constructor gets false for the name requirement while the JSON says true. The check
        // below expects true, so the JSON is applied after the argument.
        BinaryInformation binary(false, data);
        QCOMPARE(binary.Hash, QString());   // a nested object is skipped
        QVERIFY(binary.IsExecutableNameRequired());   // a private writable field is assigned
        QVERIFY(!binary.IsValid());
        QCOMPARE(binary.InvalidReason(), QStringLiteral("Missing Hash"));
        // The short form leaves out an empty executable name, but writes an empty hash. The
        // requirement flag and the unknown key do not come back either.
        QCOMPARE(binary.ToJSON(), json("{\"Hash\": \"\", \"URL\": \"u\"}"));
        // A single blank is not empty, so the key is written, although the validity check treats
        // the same value as missing.
        binary.ExecutableName = " ";
        QCOMPARE(binary.ToJSON(), json("{\"Hash\": \"\", \"URL\": \"u\", \"ExecutableName\": \" \"}"));

        // Even a required name is left out by ToJSON() while it is empty. ConvertToJSON() writes
        // all three texts regardless.
        BinaryInformation empty(true);
        QCOMPARE(empty.ToJSON(), json("{\"Hash\": \"\", \"URL\": \"\"}"));
        QCOMPARE(empty.ConvertToJSON(), json("{\"ExecutableName\": \"\", \"Hash\": \"\", \"URL\": \"\"}"));
    }

    // The downloaded file is named after the URL: nothing of the name may lead out of the
    // download folder.
    void binaryFileName_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::newRow("plain") << "https://h/d/tavrin-2.1.zip" << "tavrin-2.1.zip";
        QTest::newRow("encoded blank") << "https://h/d/My%20App.zip" << "My_App.zip";
        // The name is cut at the last real slash before it is decoded; decoding first would leave
        // just passwd. The segment decodes to ../../etc/passwd, its slashes become underscores and
        // the leading dots go, which gives _.._etc_passwd.
        QTest::newRow("encoded slashes") << "https://h/d/..%2F..%2Fetc%2Fpasswd" << "_.._etc_passwd";
        QTest::newRow("leading dots") << "https://h/d/..hidden.zip" << "hidden.zip";
        // The query is not cut off. Its question mark and equals sign are replaced by underscores
        // like other unwanted characters.
        QTest::newRow("query stays") << "https://h/d/a.zip?x=1" << "a.zip_x_1";
        // Nothing follows the last slash, so the fixed name steps in. The same happens when
        // removing the leading dots leaves nothing, as in the next row.
        QTest::newRow("trailing slash") << "https://h/d/" << "download.zip";
        QTest::newRow("only dots") << "https://h/d/.." << "download.zip";
        QTest::newRow("empty") << "" << "download.zip";
        QTest::newRow("no slash") << "a.zip" << "a.zip";
    }
    void binaryFileName()
    {
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        BinaryInformation binary(false);
        binary.URL = url;
        QCOMPARE(binary.FileName(), fileName);
    }

    void binaryClone()
    {
        BinaryInformation source(true, json("{\"URL\": \"u\", \"Hash\": \"h\", \"ExecutableName\": \"e\"}"));
        QVERIFY(!BinaryInformation(true).IsValid());
        // Clearing the hash and evaluating gives the source a stored reason. The copy is never
        // evaluated itself, so the reason it shows below can have come only from the cloning.
        source.Hash.clear();
        QVERIFY(!source.IsValid());
        // The cast selects the constructor that takes the common base class. Without it the
        // compiler would pick the ordinary copy constructor and the cloning code would not run.
        const BinaryInformation copy(static_cast<const Updater::Information&>(source));
        QCOMPARE(copy.URL, QStringLiteral("u"));
        QCOMPARE(copy.ExecutableName, QStringLiteral("e"));
        QVERIFY(copy.IsExecutableNameRequired());
        QCOMPARE(copy.InvalidReason(), QStringLiteral("Missing Hash"));

        UpdateInformation entry;
        // The argument's static type fits the constructor, so the mismatch of the two record
        // classes can be found only at run time. Both directions are tried.
        QVERIFY_THROWS_EXCEPTION(Updater::UpdateException, BinaryInformation{static_cast<const Updater::Information&>(entry)});
        try {
            // Written as a try block because the message is compared as well. QFAIL ends the slot
            // if nothing is thrown.
            UpdateInformation other{static_cast<const Updater::Information&>(source)};
            QFAIL("cloned across classes");
        } catch (const Updater::UpdateException& error) {
            QCOMPARE(error.Message(), QStringLiteral("Must clone from like types"));
        }
    }

    void cloneValueRules()
    {
        // A dictionary is copied key by key, records inside it through their clone constructor.
        auto binary = std::make_shared<BinaryInformation>(false);
        binary->URL = "u";
        QImage picture(4, 2, QImage::Format_ARGB32);
        picture.fill(Qt::red);
        // One value for each clone rule: a record behind a base-class pointer, an image and a
        // plain number.
        const QVariantMap map{{"b", QVariant::fromValue(Updater::InformationPtr(binary))}, {"p", picture}, {"n", 3}};
        const QVariantMap copy = Updater::Information::CloneValue(map).toMap();
        // The variant holds a pointer to the base class, so it has to be asked for exactly that
        // type before the downcast to the concrete record.
        const auto copiedBinary = std::dynamic_pointer_cast<BinaryInformation>(copy.value("b").value<Updater::InformationPtr>());
        QVERIFY(copiedBinary);
        // A different pointer proves that the record was duplicated; sharing it would let a change
        // in the copy reach the original.
        QVERIFY(copiedBinary != binary);
        QCOMPARE(copiedBinary->URL, QStringLiteral("u"));
        // Pixel (3, 1) is the last one of the 4 by 2 image, so the whole picture must have come
        // across.
        QCOMPARE(copy.value("p").value<QImage>().pixelColor(3, 1), QColor(Qt::red));
        QCOMPARE(copy.value("n").toInt(), 3);
        // A list has no clone rule. It has to throw, since passing it on silently could leave
        // records shared between original and copy.
        try {
            Updater::Information::CloneValue(QVariantList{1, 2});
            QFAIL("an array was cloned");
        } catch (const Updater::UpdateException& error) {
            QCOMPARE(error.Message(), QStringLiteral("Can't clone property"));
        }
    }

    void releaseEntryFromFeedElement()
    {
        const UpdateInformation entry(json(kTwoBinaries));
        QCOMPARE(entry.AppName, QStringLiteral("tavrin"));
        QCOMPARE(entry.ImageScale, 2);
        QVERIFY(!entry.UseTransparency);
        QVERIFY(entry.RequiresPayment);
        QCOMPARE(entry.ReleaseNotes(), QStringLiteral("<p>Faster</p>"));
        QCOMPARE(entry.StageCode(), 2);
        // QCOMPARE allows doubles a relative difference of about one part in 10^12. At this size
        // that is some millionths, so the digits after the point still count.
        QCOMPARE(entry.VersionAsDouble(), 2001000.2003);
        QCOMPARE(entry.Binaries().size(), 2);
        // The feed element does not carry this flag. It is derived from the key: the Mac archive
        // needs no executable name, the Linux one does.
        QVERIFY(!entry.Binaries().value("MacBinary")->IsExecutableNameRequired());
        QVERIFY(entry.Binaries().value("LinuxBinary64bit")->IsExecutableNameRequired());
        // The archive for this system.
#if defined(Q_OS_LINUX) && QT_POINTER_SIZE == 8
        QVERIFY(entry.PlatformBinarySameBitness());
        QCOMPARE(entry.PlatformBinarySameBitness()->URL, QStringLiteral("https://example.invalid/linux/tavrin-linux.zip"));
        QCOMPARE(entry.PlatformBinarySameBitness()->FileName(), QStringLiteral("tavrin-linux.zip"));
        // This compares pointers: without a 32-bit archive, the lookup for either bitness must
        // hand out the very same 64-bit record.
        QCOMPARE(entry.PlatformBinaryAny(), entry.PlatformBinary64bit());
        QVERIFY(!entry.PlatformBinary32bit());
#endif
        // The export gives back what was read.
        const QJsonObject exported = entry.ConvertToJSON();
        QCOMPARE(exported.value("Version").toString(), QStringLiteral("2.1b3"));
        QCOMPARE(exported.value("ImageScale").toInt(), 2);
        const QJsonObject linux64 =
            json("{\"URL\": \"https://example.invalid/linux/tavrin-linux.zip\", \"Hash\": \"bb\", \"ExecutableName\": \"tavrin\"}");
        // The whole object is compared, so an extra key such as the requirement flag would fail
        // the test.
        QCOMPARE(exported.value("LinuxBinary64bit").toObject(), linux64);
        // Platforms absent from the element leave no key behind, not even an empty object.
        QVERIFY(!exported.contains("WindowsBinary"));
        // Values computed from other fields are not exported, and the release notes do not appear
        // under their private member name.
        QVERIFY(!exported.contains("IsValid"));
        QVERIFY(!exported.contains("mReleaseNotes"));
        QVERIFY(!exported.contains("StageCode"));
    }

    void releaseEntryWithoutBinaries()
    {
        UpdateInformation entry(json("{\"AppName\": \"a\", \"Version\": \"1.0\", \"ReleaseNotes\": \"x\"}"));
        QVERIFY(!entry.PlatformBinary32bit() && !entry.PlatformBinary64bit());
        QVERIFY(!entry.PlatformBinaryAny() && !entry.PlatformBinarySameBitness());
        // FetchBinary() creates the record when the key is not there yet, and the key again
        // decides whether a name is required.
        QVERIFY(!entry.FetchBinary("MacBinary")->IsExecutableNameRequired());
        QVERIFY(entry.FetchBinary("LinuxBinary64bit")->IsExecutableNameRequired());
        // A second fetch returns the stored record and does not replace it, so values set through
        // an earlier fetch survive.
        QCOMPARE(entry.FetchBinary("MacBinary"), entry.Binaries().value("MacBinary"));
        entry.RemoveBinary("MacBinary");
        // Removing a key that is already gone is allowed and changes nothing; the Linux record
        // stays.
        entry.RemoveBinary("MacBinary");
        QCOMPARE(entry.Binaries().size(), 1);
    }

    void unreadableElementsFail_data()
    {
        QTest::addColumn<QByteArray>("element");
        QTest::newRow("binary that is no object") << QByteArray("{\"Version\": \"1.0\", \"LinuxBinary64bit\": \"x\"}");
        QTest::newRow("text scale") << QByteArray("{\"Version\": \"1.0\", \"ImageScale\": \"big\"}");
        // A fraction is refused for the integer field, not rounded to 1 or 2.
        QTest::newRow("fractional scale") << QByteArray("{\"Version\": \"1.0\", \"ImageScale\": 1.5}");
        // Reading from JSON is stricter than SetByName(), which accepts the same text for a flag
        // in accessByName.
        QTest::newRow("text flag") << QByteArray("{\"Version\": \"1.0\", \"RequiresPayment\": \"yes\"}");
    }
    void unreadableElementsFail()
    {
        QFETCH(QByteArray, element);
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException,
                                 UpdateInformation(QJsonDocument::fromJson(element).object()));
    }

    void stageCode_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<qint64>("stage");
        // Qt Test wants the exact type of the column, hence the LL suffix for qint64. A plain 0
        // would be an int and stop the run.
        QTest::newRow("d") << "1.2d1" << 0LL;
        QTest::newRow("a") << "1.2a4" << 1LL;
        QTest::newRow("b") << "1.2.3b4" << 2LL;
        QTest::newRow("B") << "1.2B4" << 2LL;
        QTest::newRow("final") << "2.0" << 3LL;
        // The number in brackets is not a stage letter, so such a version counts as final.
        QTest::newRow("final with build") << "1.3.4 (232)" << 3LL;
        // StageCode() does not validate: without a stage letter the answer is 3, even for an empty
        // version.
        QTest::newRow("empty") << "" << 3LL;
    }
    void stageCode()
    {
        QFETCH(QString, version);
        QFETCH(qint64, stage);
        UpdateInformation entry;
        entry.Version = version;
        QCOMPARE(entry.StageCode(), stage);
    }

    // The rows fix the order of the checks: version, app name, then the archives. The version text
    // is compared in full, so changing its wording means changing it here too.
    void releaseEntryValidity_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QStringList>("invalidBinaries");
        QTest::addColumn<QString>("reason");
        const QString forms = QStringLiteral(
            "Version must be in one of these forms: 1, 1.2, 1.2.3, 1.2d4, 1.2a4, 1.2b4, 1.2.4b4, 1.3.4 (232), etc.");
        QTest::newRow("four numbers") << "1.2.3.4" << "a" << QStringList() << forms;
        QTest::newRow("blank before the stage") << "1.2 b4" << "a" << QStringList() << forms;
        QTest::newRow("stage without number") << "1.2b" << "a" << QStringList() << forms;
        QTest::newRow("leading letter") << "a1.2" << "a" << QStringList() << forms;
        // Both fields are bad, and the version is the one reported.
        QTest::newRow("empty version, blank name") << "" << " " << QStringList() << forms;
        QTest::newRow("blank name") << "1" << "  " << QStringList() << "Missing app name";
        QTest::newRow("valid") << "1.3.4 (232)" << "a" << QStringList() << "";
        QTest::newRow("valid beta") << "1.2.4b4" << "a" << QStringList() << "";
        // The entry puts the platform in front of the archive's own reason. The key's 64bit part
        // does not appear in the text.
        QTest::newRow("linux binary") << "1.2" << "a" << QStringList{"LinuxBinary64bit"}
                                      << "Linux Binary information is not valid: Missing Hash";
        // Neither the order of creation nor the alphabetical order of the keys decides: Linux
        // comes first in both, yet Windows is reported.
        QTest::newRow("windows reported first") << "1.2" << "a" << QStringList{"LinuxBinary64bit", "WindowsBinary"}
                                                << "Windows Binary information is not valid: Missing Hash";
    }
    void releaseEntryValidity()
    {
        QFETCH(QString, version);
        QFETCH(QString, appName);
        QFETCH(QStringList, invalidBinaries);
        QFETCH(QString, reason);
        UpdateInformation entry;
        entry.Version = version;
        entry.AppName = appName;
        // The Mac archive is completed in each row, so a failure must come from the row's own
        // data. Both calls reach the same record.
        entry.FetchBinary("MacBinary")->Hash = "aa";
        entry.FetchBinary("MacBinary")->URL = "u";
        // Fetching is enough to add an empty record, which makes the entry invalid through its
        // missing hash.
        for (const QString& key : invalidBinaries)
            entry.FetchBinary(key);
        QCOMPARE(entry.IsValid(), reason.isEmpty());
        QCOMPARE(entry.InvalidReason(), reason);
    }

    void accessByName()
    {
        UpdateInformation entry;
        // The default is true, so the flag is cleared first; otherwise the assignment below could
        // do nothing and still pass.
        entry.UseTransparency = false;
        entry.SetByName("UseTransparency", QStringLiteral("yes"));
        QVERIFY(entry.UseTransparency);
        // The field's type decides the conversion: the text that became true for the flag is kept
        // as it is in a text field.
        entry.SetByName("AppName", QStringLiteral("yes"));
        QCOMPARE(entry.AppName, QStringLiteral("yes"));
        entry.SetByName("ImageScale", 3);
        QCOMPARE(entry.GetByName("ImageScale").toLongLong(), 3);
        QCOMPARE(entry.GetByName("mReleaseNotes").toString(), QString());
        QVERIFY_THROWS_EXCEPTION(tavrin::OutOfBoundsException, entry.SetByName("NoSuchField", 1));
        // StageCode is a known name but is computed from the version, so assigning it is a type
        // error and not an unknown name.
        QVERIFY_THROWS_EXCEPTION(tavrin::TypeMismatchException, entry.SetByName("StageCode", 1));
    }

    void defaultExport()
    {
        const UpdateInformation entry;
        // The order of keys in the text does not matter, since a QJsonObject compares by key. As
        // the whole object is compared, a newly exported field has to be added here.
        const QJsonObject expected = json("{\"AppName\": \"\", \"ImageScale\": 1, \"ImageURL\": \"\",\n"
"            \"MinimumRequiredVersion\": \"\", \"ReleaseNotes\": \"\", \"RequiresPayment\": false, \"UseTransparency\": true,\n"
"            \"Version\": \"\"}");
        QCOMPARE(entry.ConvertToJSON(), expected);
    }
};

// The class with Q_OBJECT is defined in this source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestFeedRecords)
#include "tst_feedrecords.moc"
