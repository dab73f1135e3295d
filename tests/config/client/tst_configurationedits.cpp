#include "ConfigClientFixture.h"

#include "config/records/FolderDevice.h"
#include "platform/FolderIcon.h"
#include "support/ScriptedAnswerer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <functional>

using tavrin::Configuration;
using tavrin::platform::FolderIcon;

namespace {
// The daemon serves reads and posts of the configuration under this one path, so a script set on
// it can make a fetch fail.
const QString kConfigPath = QStringLiteral("/rest/system/config");

// Creates an empty file, or empties one that exists. The directory must be there already,
// otherwise the open fails and the result is false.
bool Touch(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Keeps the order and any duplicates of the share list, so a comparison also shows where an entry
// stands.
QStringList SharesOf(const Configuration::FolderPtr& folder)
{
    QStringList ids;
    for (const auto& share : folder->devices)
        ids << share.deviceID;
    return ids;
}

// Edit operations that differ in whether they publish and whether they post.
struct Operation {
    const char* name;
    // Gets the home path as an argument because the temporary home exists only once a test has
    // built its fixture, long after the table.
    std::function<void(Configuration*, const QString& home)> run;
    // True if the run itself leads to exactly one published configuration, counted as soon as it
    // returns.
    bool publishes;
    // True if state is 1 directly after the run and one post then reaches the daemon.
    bool posts;
};

// The table is built on the first call and lives until the program ends, so the references and
// names taken from it stay valid. The entries rely on the model the first test loads: folder "f1"
// shared with device B, and device X ignored. Changing that model can change which flags are
// right, for instance for "IgnoreDevice already ignored".
const QList<Operation>& Operations()
{
    static const QList<Operation> operations{
        {"AddNewFolder", [](Configuration* c, const QString& home) { c->AddNewFolder(FolderEntry("new", home + "/new")); }, true, true},
        {"ConfigXmlWritten", [](Configuration* c, const QString&) { c->ConfigXmlWritten("new"); }, false, false},
        {"SetFolderPause", [](Configuration* c, const QString&) { c->SetFolderPause("f1", true); }, false, true},
        {"SetFolderPause of an unknown folder", [](Configuration* c, const QString&) { c->SetFolderPause("nope", true); }, false, false},
        {"DeleteFolder of an unknown folder", [](Configuration* c, const QString&) { c->DeleteFolder("nope"); }, true, true},
        {"AddNewDevice", [](Configuration* c, const QString&) { c->AddNewDevice(DeviceID('N'), "N", {"f1"}); }, true, true},
        {"AddNewDeviceSilent", [](Configuration* c, const QString&) { c->AddNewDeviceSilent(DeviceID('N'), "N"); }, true, false},
        {"DeleteDevice", [](Configuration* c, const QString&) { c->DeleteDevice(DeviceID('B')); }, true, true},
        {"IgnoreDevice", [](Configuration* c, const QString&) { c->IgnoreDevice(DeviceID('Y')); }, true, true},
        {"IgnoreDevice already ignored", [](Configuration* c, const QString&) { c->IgnoreDevice(DeviceID('X').toLower()); }, false, false},
        {"AddIgnoredFolders", [](Configuration* c, const QString&) { c->AddIgnoredFolders({"o1", "o1"}); }, true, true},
        {"UnIgnoreDevice", [](Configuration* c, const QString&) { c->UnignoreDevice(DeviceID('X')); }, false, false},
        {"ReplaceFolder", [](Configuration* c, const QString& home) { c->ReplaceFolder(FolderEntry("f1", home + "/f1")); }, false, false},
        {"UpdateDeviceName", [](Configuration* c, const QString&) { c->UpdateDeviceName(DeviceID('B'), "Bee"); }, false, false},
    };
    return operations;
}
} // namespace

class TestConfigurationEdits : public QObject {
    Q_OBJECT
private:
    // The recorder writes into this list through a pointer, so it is set before each test and data
    // row and taken away after it.
    QList<FolderIcon::Call> mIconCalls;

private slots:
    void init()
    {
        mIconCalls.clear();
        FolderIcon::SetRecorderForTests(&mIconCalls);
    }
    void cleanup() { FolderIcon::SetRecorderForTests(nullptr); }

    void publishesAndPostsAsEachOperationSays_data()
    {
        QTest::addColumn<int>("index");
        // A row carries just its index; the test looks up the operation and its expected flags
        // with it.
        for (int i = 0; i < Operations().size(); ++i)
            QTest::newRow(Operations()[i].name) << i;
    }

    void publishesAndPostsAsEachOperationSays()
    {
        QFETCH(int, index);
        const Operation& operation = Operations()[index];
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1", {DeviceID('B')})},
                                      {DeviceEntry(DeviceID('B'), "B")}, {DeviceID('X')})));
        Configuration* config = f.config();
        // Loading has already published once, so the test compares the difference and not the
        // total.
        const int published = f.observer.configurations();
        f.answerInSync(true);

        operation.run(config, f.home.path());
        // Checked without waiting: observers must have been told, and state must have changed, by
        // the time the operation returns.
        QCOMPARE(f.observer.configurations() - published, operation.publishes ? 1 : 0);
        QCOMPARE(config->state, operation.posts ? 1 : 0);
        if (operation.posts) {
            // Waits for the post to arrive, as it travels to the daemon only while the event loop
            // runs.
            QTRY_COMPARE(f.posts().size(), 1);
            // The model may already hold the daemon's answer to the post (its defaults filled in).
            QCOMPARE(IDsOf(config->GetJson().value("folders").toArray(), "id"),
                     IDsOf(f.posts()[0].value("folders").toArray(), "id"));
        }
        // Every post the operation sent has been answered before the fixture goes.
        QTRY_COMPARE(config->state, 0);
    }

    // Takes the same rows, so an operation added to the table is tested without a model as well.
    // The flags for publishing and posting don't count here, as nothing may be published or
    // posted.
    void editsBeforeTheFirstFetchChangeNothing_data() { publishesAndPostsAsEachOperationSays_data(); }

    void editsBeforeTheFirstFetchChangeNothing()
    {
        QFETCH(int, index);
        const Operation& operation = Operations()[index];
        ConfigClientFixture f;
        QVERIFY(f.start());
        // The daemon refuses the first fetch: the client has no model yet and tries again later.
        tavrin::Configuration::SetFetchRetryDelaysForTests(60000, 60000);
        f.daemon.script(kConfigPath, StandinDaemon::Answer::withStatus(500, "busy"));
        Configuration* config = f.config();
        config->RequestConfiguration();
        // Shows that the refusal has been dealt with. Without this wait the operation could run
        // while the first fetch is still under way. The next try is a minute off, so no model can
        // turn up during the test.
        QTRY_VERIFY(config->FetchRetryScheduled());
        const QString folderPath = f.home.path() + "/new";
        // This is the path AddNewFolder uses. The directory must exist, or the check for a missing
        // .tqignore below would prove nothing: the file could not have been written anyway.
        QVERIFY(QDir().mkpath(folderPath));
        ScriptedAnswerer answerer;
        // Queued before the operation runs, so that the click is ready when the message opens.
        answerer.Queue(ScriptedAnswerer::Click(QStringLiteral("OK")));

        operation.run(config, f.home.path());
        // ConfigXmlWritten is the one operation allowed without a model, so it must open no
        // dialog. The name is wrapped in a QByteArray to compare the characters; comparing two
        // char pointers would compare addresses.
        const bool kept = QByteArray(operation.name) == "ConfigXmlWritten";
        QCOMPARE(answerer.dialogs.size(), kept ? 0 : 1);
        if (!kept)
            QVERIFY(answerer.dialogs.first().labels.contains(
                QStringLiteral("The daemon's settings have not been read yet. Please try again in a moment.")));
        QCOMPARE(config->folders.size(), 0);
        QCOMPARE(config->devices.size(), 0);
        QCOMPARE(config->ignoredDevices.size() + config->ignoredFolders.size(), 0);
        QVERIFY(mIconCalls.isEmpty());
        QVERIFY(!QFile::exists(folderPath + "/.tqignore"));
        QCOMPARE(f.observer.configurations(), 0);
        // An absence can't be waited for with QTRY_COMPARE, which would pass at once on 0. The
        // pause gives a wrongly sent post time to arrive before the count.
        QTest::qWait(50);
        QCOMPARE(f.posts().size(), 0);
    }

    // The partner set-up's own record of the folder it wrote into config.xml never enters the
    // model (a post built from it would strip what the daemon adds): the daemon's record comes
    // with a read.
    void thePartnersFolderComesOnlyFromTheDaemon()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        // The daemon's configuration holds "f1" and no "delivery", so a "delivery" in the client's
        // model could only come from the call below.
        QVERIFY(f.serve(f.daemonConfig({FolderEntry("f1", f.home.path() + "/f1")})));
        // The first read refused, and no retry before the test's own: the record is written while
        // the model is still empty, however long the machine takes to get there.
        tavrin::Configuration::SetFetchRetryDelaysForTests(60000, 60000);
        f.daemon.script(kConfigPath, StandinDaemon::Answer::withStatus(500, "busy"));
        Configuration* config = f.config();
        config->RequestConfiguration();
        QTRY_VERIFY(config->FetchRetryScheduled());
        config->ConfigXmlWritten("delivery");
        QCOMPARE(config->folders.size(), 0);
        // The scripted refusal is used up by now, so this read gets the real configuration and
        // fills the model.
        config->RequestConfiguration();
        QTRY_VERIFY(config->configLoaded());
        QCOMPARE(IDsOf(QJsonArray::fromVariantList(f.observer.last().value("folders").toList()), "id"), QStringList{"f1"});

        // Once loaded, the record is not taken either; the next post reads the daemon's first.
        config->ConfigXmlWritten("delivery");
        QVERIFY(!config->HasFolderWithID("delivery"));
        // The call leaves its mark here and not in the folder list: the model now counts as out of
        // date.
        QVERIFY(config->Stale());
        QCOMPARE(f.posts().size(), 0);
    }

    void deleteFolderKeepsTheFilesOfASharedPath_data()
    {
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QString>("staysID");
        QTest::newRow("path shared with another folder") << true << "stays";
        QTest::newRow("path of its own") << false << "stays";
        // The daemon keeps these apart: two folders, one path.
        QTest::newRow("path shared with a folder whose ID differs in letter case") << true << "GONE";
    }

    // The column "shared" decides whether the second folder uses the same directory. The row with
    // "GONE" also needs lookups that respect letter case: "gone" must no longer be found while
    // "GONE" still is.
    void deleteFolderKeepsTheFilesOfASharedPath()
    {
        QFETCH(bool, shared);
        QFETCH(QString, staysID);
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString path = f.home.path() + "/Shared";
        QVERIFY(QDir().mkpath(path));
        QVERIFY(Touch(path + "/.tqignore"));
        QVERIFY(Touch(path + "/.tqfolder"));
        const QString otherPath = shared ? path : f.home.path() + "/Other";
        QVERIFY(f.load(f.daemonConfig({FolderEntry("gone", path), FolderEntry(staysID, otherPath)})));
        Configuration* config = f.config();
        f.answerInSync(true);

        // Started before the deletion, so that the time measured at the end covers the whole wait
        // for the marker.
        QElapsedTimer clock;
        clock.start();
        config->DeleteFolder("gone");
        // The model changes at once, before the daemon has seen anything; the files follow only
        // after its answer.
        QVERIFY(!config->HasFolderWithID("gone"));
        QVERIFY(!config->GetFolderByID("gone"));
        QCOMPARE(config->GetFolderByID(staysID)->path, otherPath);
        QTRY_COMPARE(f.posts().size(), 1);
        QCOMPARE(IDsOf(f.posts()[0].value("folders").toArray(), "id"), QStringList{staysID});

        // Gone once the daemon has answered the post, and only then: what stays is judged after
        // the answer, not on the files as they were before it came.
        QTRY_COMPARE(config->state, 0);
        // With a shared path the ignore file must stay, as the other folder still needs it, and
        // the icon must not be touched. With a path of its own, the file goes and an icon call for
        // that path is recorded.
        QCOMPARE(QFile::exists(path + "/.tqignore"), shared);
        QCOMPARE(mIconCalls.contains(FolderIcon::Call{path, QString()}), !shared);
        if (shared) {
            // The daemon takes the marker away with the folder; the other folder needs it back.
            QVERIFY(QFile::remove(path + "/.tqfolder"));
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path + "/.tqfolder"), 30000);
            // The marker may come back no sooner than 2.9 seconds after the deletion began; the
            // wait above allows up to 30 seconds.
            QVERIFY(clock.elapsed() >= 2900);
        } else {
            // The client removes its ignore file but leaves the marker in place, as taking that
            // away is the daemon's part.
            QVERIFY(QFile::exists(path + "/.tqfolder"));
        }
    }

    void folderPathsCompareWithCase()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("lower", home + "/docs"), FolderEntry("upper", home + "/Docs"),
                                       FolderEntry("twin", home + "/docs")})));
        Configuration* config = f.config();
        // "lower" and "twin" both use /docs, while "upper" alone uses /Docs. So the first question
        // gets no, although /docs differs only in case; the second gets yes because of "twin"; the
        // third gets no, as no folder has /DOCS.
        QVERIFY(!config->OtherFoldersUseThisPath("upper", home + "/Docs"));
        QVERIFY(config->OtherFoldersUseThisPath("lower", home + "/docs"));
        QVERIFY(!config->OtherFoldersUseThisPath("LOWER", home + "/DOCS"));
        // Labels, unlike paths, are searched without regard to case: the fixture names the folder
        // "twin label", which contains "win lab".
        QVERIFY(config->HasFolderWithLabelContaining("WIN LAB"));
    }

    void addsRefuseTakenAndInvalidIDs_data()
    {
        // The index picks an entry of the attempts list in the test, so both lists must keep the
        // same order.
        QTest::addColumn<int>("index");
        QTest::newRow("folder ID already configured") << 0;
        QTest::newRow("folder ID already configured, added silently") << 1;
        QTest::newRow("folder without ID") << 2;
        QTest::newRow("device ID already configured") << 3;
        QTest::newRow("own device ID") << 4;
        QTest::newRow("empty device ID") << 5;
        QTest::newRow("malformed device ID") << 6;
        QTest::newRow("device ID changed to a taken one") << 7;
        QTest::newRow("device ID changed to a malformed one") << 8;
        QTest::newRow("folder shared with a malformed device ID") << 9;
    }

    void addsRefuseTakenAndInvalidIDs()
    {
        QFETCH(int, index);
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", home + "/f1")},
                                      {DeviceEntry(DeviceID('B'), "B"), DeviceEntry(DeviceID('C'), "C")})));
        Configuration* config = f.config();
        // Taken after loading, so that comparing with it at the end shows whether a refused
        // attempt changed part of the model before it threw.
        const QJsonObject before = config->GetJson();
        // The lambdas only describe the attempts; the one chosen runs inside the exception check
        // below. They capture the fixture and its values by reference and must not outlive this
        // function.
        const QList<std::function<void()>> attempts{
            [&] { config->AddNewFolder(FolderEntry("f1", home + "/elsewhere")); },
            [&] { config->AddNewFolderSilent(FolderEntry("f1", home + "/elsewhere")); },
            [&] { config->AddNewFolder(FolderEntry("", home + "/elsewhere")); },
            [&] { config->AddNewDevice(DeviceID('B'), "again", {"f1"}); },
            [&] { config->AddNewDeviceSilent(f.daemon.myID(), "me"); },
            [&] { config->AddNewDevice("", "nobody"); },
            [&] { config->AddNewDevice("B-B-B", "short"); },
            [&] { config->UpdateDeviceID(DeviceID('B'), DeviceID('C')); },
            [&] { config->UpdateDeviceID(DeviceID('B'), "nonsense"); },
            [&] { config->AddDeviceToFolders({"f1"}, "", ""); },
        };
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, attempts[index]());
        QCOMPARE(config->GetJson(), before);
        // The one configuration counted is that of the load, so the refused attempt published
        // nothing.
        QCOMPARE(f.observer.configurations(), 1);
        QCOMPARE(config->state, 0);
    }

    void replacedFolderIsTheOneLaterEditsChange()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f0", home + "/f0"), FolderEntry("f1", home + "/f1"),
                                       FolderEntry("f2", home + "/f2")})));
        Configuration* config = f.config();
        f.answerInSync(true);
        QJsonObject entry = FolderEntry("f1", home + "/f1");
        entry.insert("label", "Renamed");

        // ReplaceFolder neither publishes nor posts, so the single post below, caused by the
        // pause, must carry the new label as well.
        config->ReplaceFolder(entry);
        QCOMPARE(config->folders[1]->label, QStringLiteral("Renamed"));
        // The list and the lookup by ID must hold the same object. If the lookup kept the old
        // record, SetFolderPause would change a folder that is no longer in the list, and the post
        // would lack the pause.
        QCOMPARE(config->GetFolderByID("f1"), config->folders[1]);
        config->SetFolderPause("f1", true);

        QTRY_COMPARE(f.posts().size(), 1);
        const QJsonArray posted = f.posts()[0].value("folders").toArray();
        QCOMPARE(IDsOf(posted, "id"), QStringList({"f0", "f1", "f2"}));
        QCOMPARE(posted[1].toObject().value("label").toString(), QStringLiteral("Renamed"));
        QCOMPARE(posted[1].toObject().value("paused").toBool(), true);
        QTRY_COMPARE(config->state, 0);
    }

    void changedDeviceIDMovesItsLookupAndShares()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", home + "/f1", {DeviceID('B'), DeviceID('C')}),
                                       FolderEntry("f2", home + "/f2", {DeviceID('C')})},
                                      {DeviceEntry(DeviceID('B'), "B"), DeviceEntry(DeviceID('C'), "C")})));
        Configuration* config = f.config();

        // Passes the old ID in lower case: device IDs are matched without regard to case, unlike
        // folder IDs.
        config->UpdateDeviceID(DeviceID('c'), DeviceID('E'));
        QVERIFY(!config->HasDeviceWithID(DeviceID('C')));
        QCOMPARE(config->GetDeviceNameForID(DeviceID('E')), QStringLiteral("C"));
        // The new ID takes the old one's position in each share list, so B stays first and E
        // stands where C was.
        QCOMPARE(SharesOf(config->GetFolderByID("f1")), QStringList({DeviceID('B'), DeviceID('E')}));
        QCOMPARE(SharesOf(config->GetFolderByID("f2")), QStringList{DeviceID('E')});
        // Renaming under the new ID shows that the device can be found and changed through it, and
        // not merely that its old name was carried over.
        config->UpdateDeviceName(DeviceID('E'), "Eve");
        QCOMPARE(config->GetDeviceNameForID(DeviceID('E')), QStringLiteral("Eve"));
    }

    void deletedDeviceLeavesNoShareBehind()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", home + "/f1", {DeviceID('B'), DeviceID('C')}),
                                       FolderEntry("f2", home + "/f2", {DeviceID('C'), DeviceID('B')})},
                                      {DeviceEntry(DeviceID('B'), "B"), DeviceEntry(DeviceID('C'), "C")})));
        Configuration* config = f.config();
        f.answerInSync(true);
        // Makes B appear twice in "f2", giving C, B, B. A removal that stopped at the first match,
        // or skipped the entry after a removed one, would leave a B behind and fail the check of
        // the posted shares.
        config->GetFolderByID("f2")->devices.append(tavrin::FolderDevice(DeviceID('B'), QString()));

        config->DeleteDevice(DeviceID('b'));
        QVERIFY(!config->HasDeviceWithID(DeviceID('B')));
        QTRY_COMPARE(f.posts().size(), 1);
        const QJsonObject posted = f.posts()[0];
        // The daemon's own device comes first because daemonConfig puts it there; only B has gone.
        QCOMPARE(IDsOf(posted.value("devices").toArray(), "deviceID"), QStringList({f.daemon.myID(), DeviceID('C')}));
        for (const QJsonValue& folder : posted.value("folders").toArray())
            QCOMPARE(IDsOf(folder.toObject().value("devices").toArray(), "deviceID"), QStringList{DeviceID('C')});
        QTRY_COMPARE(config->state, 0);
    }

    // The daemon keeps folder IDs as they are written: "f1" and "F1" are two folders, and so are
    // two ignored IDs that differ only in letter case.
    void folderIDsThatDifferInCaseAreTwoFolders()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({FolderEntry("f1", home + "/f1"), FolderEntry("F1", home + "/F1")},
                                      {DeviceEntry(DeviceID('B'), "B")}, {}, {"o1"})));
        Configuration* config = f.config();
        f.answerInSync(true);
        QCOMPARE(config->GetFolderByID("f1")->path, home + "/f1");
        QCOMPARE(config->GetFolderByID("F1")->path, home + "/F1");
        // The ID must match exactly: a trailing space or an added combining mark makes it a
        // different ID, so nothing is trimmed or folded away.
        QVERIFY(!config->HasFolderWithID("f1 ") && !config->GetFolderByID("f1̇"));
        QVERIFY(config->FolderIsIgnored("o1") && !config->FolderIsIgnored("O1"));

        // Shared with a device: that folder alone.
        config->AddDeviceToFolders({"F1"}, DeviceID('B'), "");
        QVERIFY(config->GetFolderByID("F1")->IsSharedWithDevice(DeviceID('B')));
        QVERIFY(!config->GetFolderByID("f1")->IsSharedWithDevice(DeviceID('B')));

        // A third folder whose ID differs only in case is a new folder.
        QVERIFY(config->AddNewFolder(FolderEntry("F1x", home + "/F1x")));
        // Differs from the "F1x" just added only in case, so it must be accepted and not refused
        // as a taken ID.
        config->AddNewFolderSilent(FolderEntry("f1X", home + "/f1X"));
        QCOMPARE(IDsOf(config->GetJson().value("folders").toArray(), "id"), QStringList({"f1", "F1", "F1x", "f1X"}));

        config->IgnoreFolder("O1");
        QCOMPARE(config->ignoredFolders, QStringList({"o1", "O1"}));
        // Takes away only the entry written the same way; "o1" must remain ignored.
        config->UnignoreFolder("O1");
        QCOMPARE(config->ignoredFolders, QStringList{"o1"});
        QVERIFY(config->FolderIsIgnored("o1"));

        config->PostConfiguration();
        // AddNewFolder posts by itself, so more than one post may arrive and the test asks only
        // for at least one.
        QTRY_VERIFY(!f.posts().isEmpty());
        QTRY_COMPARE(config->state, 0);
        // Reads back what the daemon holds in the end. Waiting for state 0 first makes sure the
        // client's posting is over by then.
        const QJsonObject daemon = f.daemon.get("/rest/system/config").json().object();
        QCOMPARE(IDsOf(daemon.value("folders").toArray(), "id"), QStringList({"f1", "F1", "F1x", "f1X"}));
        QCOMPARE(daemon.value("ignoredFolders").toArray(), QJsonArray{"o1"});
    }

    void unignoreRemovesTheFirstOfTwinEntries()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        QVERIFY(f.load(f.daemonConfig({}, {}, {DeviceID('X'), DeviceID('Y'), DeviceID('X')})));
        Configuration* config = f.config();
        // The list X, Y, X becomes Y, X, and X then counts as not ignored although its twin is
        // still listed. The second call therefore finds nothing to remove and leaves the list as
        // it is.
        config->UnignoreDevice(DeviceID('x'));
        QVERIFY(!config->DeviceIsIgnored(DeviceID('X')));
        QCOMPARE(config->ignoredDevices, QStringList({DeviceID('Y'), DeviceID('X')}));
        config->UnignoreDevice(DeviceID('X'));
        QCOMPARE(config->ignoredDevices, QStringList({DeviceID('Y'), DeviceID('X')}));
    }

    void addedFolderGetsItsIgnoreFileAndIcon()
    {
        ConfigClientFixture f;
        QVERIFY(f.start());
        const QString home = f.home.path();
        QVERIFY(f.load(f.daemonConfig({})));
        Configuration* config = f.config();
        f.answerInSync(true);
        // Both directories exist before the folders are added, but only "kept" has an ignore file,
        // with content of its own that must survive.
        QVERIFY(QDir().mkpath(home + "/fresh"));
        QVERIFY(QDir().mkpath(home + "/kept"));
        QFile existing(home + "/kept/.tqignore");
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("mine\n");
        existing.close();

        config->AddNewFolderSilent(FolderEntry("fresh", home + "/fresh"));
        config->AddNewFolderSilent(FolderEntry("kept", home + "/kept"));
        QFile written(home + "/fresh/.tqignore");
        QVERIFY(written.open(QIODevice::ReadOnly));
        // The new file holds exactly the client's ignoredFilesList, while the existing one is read
        // back unchanged. Both folders get an icon call.
        QCOMPARE(QString::fromUtf8(written.readAll()), config->ignoredFilesList);
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("mine\n"));
        QCOMPARE(mIconCalls.size(), 2);
        QCOMPARE(config->folders.size(), 2);
        QCOMPARE(config->state, 0);

        // The bulk forms touch only the files, and write only what is missing.
        config->RemovetqignoreFromAllFolders();
        QVERIFY(!QFile::exists(home + "/fresh/.tqignore"));
        // Removal makes no exception for a file the client did not write: the one with "mine" goes
        // too, and the later call creates a new file in its place.
        QVERIFY(!QFile::exists(home + "/kept/.tqignore"));
        config->AddtqignoreToAllFolders();
        QVERIFY(QFile::exists(home + "/fresh/.tqignore"));
        QVERIFY(QFile::exists(home + "/kept/.tqignore"));
        // The load and the two silent additions make three; the bulk calls published nothing.
        QCOMPARE(f.observer.configurations(), 3);
        QCOMPARE(config->state, 0);
    }
};

// Needs the application object with GUI support, since refused edits open a dialog that the test
// answers.
QTEST_MAIN(TestConfigurationEdits)
#include "tst_configurationedits.moc"
