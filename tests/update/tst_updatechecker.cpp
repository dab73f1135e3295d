#include "base/App.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "app/ApplicationHooks.h"
#include "platform/ResourceFolder.h"
#include "support/TestFiles.h"
#include "support/PacketSigner.h"
#include "support/ScriptedAnswerer.h"
#include "support/StandinServices.h"
#include "support/TestHome.h"
#include "update/UpdateChecker.h"
#include "update/UpdateInformation.h"
#include "update/UpdateException.h"
#include "update/window/UpdateWindow.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <unistd.h>

using Updater::UpdateChecker;
using Checker = std::shared_ptr<UpdateChecker>;

namespace {

// A release of this system's archive; the running version is 2.0 (598).
QJsonObject release(const QString& version, const QString& minimum = {})
{
    QJsonObject element{{"AppName", "tavrin"}, {"Version", version}, {"Security Token", "t0k3n"},
                        {"ReleaseNotes", "<p>notes</p>"},
                        {"LinuxBinary64bit", QJsonObject{{"URL", "https://127.0.0.1:1/a.zip"}, {"Hash", "aa"},
                                                         {"ExecutableName", "tavrin"}}},
                        {"MacBinary", QJsonObject{{"URL", "https://127.0.0.1:1/m.zip"}, {"Hash", "bb"}}}};
    if (!minimum.isEmpty())
        element.insert("MinimumRequiredVersion", minimum);
    return element;
}

QByteArray body(const QList<QJsonObject>& elements)
{
    QJsonArray array;
    for (const QJsonObject& element : elements)
        array.append(element);
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}


} // namespace

class TestUpdateChecker : public QObject {
    Q_OBJECT
private:
    StandinServices mServices;
    std::unique_ptr<PacketSigner> mSigner;
    std::unique_ptr<PacketSigner> mWeakSigner;
    std::unique_ptr<QTemporaryDir> mPrefs;
    std::unique_ptr<QTemporaryDir> mInstall;
    QList<UpdateChecker::Candidates> mOffered;

    Checker makeChecker(const QString& packetName = QStringLiteral("feed"))
    {
        Checker checker = UpdateChecker::Create(mPrefs->path(), QStringLiteral("Vanu_Preferences"));
        checker->ServerPublicRSAKey = mSigner->publicKeyPem();
        checker->UpdateURL = mServices.url("/updates/packet/" + packetName);
        return checker;
    }
    int packetRequests(const QString& name)
    {
        int count = 0;
        for (const auto& request : mServices.updateRequests())
            count += request.toObject().value("path").toString() == "/updates/packet/" + name ? 1 : 0;
        return count;
    }
    // Runs one asynchronous check to its end and checks that it ended exactly once.
    void runAsync(const Checker& checker)
    {
        QSignalSpy complete(checker.get(), &UpdateChecker::ExecuteAsyncComplete);
        checker->ExecuteAsync();
        QCOMPARE(checker->Result(), UpdateChecker::FetchPending);
        QCOMPARE(UpdateChecker::AsyncCheckers().count(checker), 1);
        QVERIFY(complete.wait(HangGuard::Ms()));
        QTest::qWait(50);
        QCOMPARE(complete.count(), 1);
        QVERIFY(!UpdateChecker::AsyncCheckers().contains(checker));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(mServices.start(), qPrintable(mServices.errorString()));
        mSigner = std::make_unique<PacketSigner>(2048);
        mWeakSigner = std::make_unique<PacketSigner>(1024);
        QVERIFY(mSigner->isValid() && mWeakSigner->isValid());
    }
    void init()
    {
        UpdateChecker::ResetForTests();
        mPrefs = std::make_unique<QTemporaryDir>();
        mInstall = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(mInstall->filePath("tavrin")));
        UpdateChecker::SetInstallFolderForTests(mInstall->filePath("tavrin"));
        mOffered.clear();
        UpdateChecker::ChooseUpdateHook() = [this](const Checker&, const UpdateChecker::Candidates& candidates) {
            mOffered.append(candidates);
        };
    }
    void cleanup() { UpdateChecker::ResetForTests(); }

    void newChecker()
    {
        const Checker checker = makeChecker();
        QCOMPARE(checker->Result(), UpdateChecker::NeverChecked);
        QVERIFY(!checker->DryRun());
        QVERIFY(!checker->LastError());
        QVERIFY(!checker->IsAllowed(0));
        QVERIFY(checker->IsAllowed(136));
        checker->AllowedInteraction = 8;
        QVERIFY(!checker->IsAllowed(136));
        QVERIFY(checker->IsAllowed(8));
        checker->AllowedInteraction = 0;
        QVERIFY(checker->IsAllowed(0));
    }

    // Every outcome of a fetched packet, over HTTP against the stand-in.
    void packetOutcomes_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("weakKey");
        QTest::addColumn<qint64>("result");
        QTest::addColumn<QString>("explanation");
        QTest::addColumn<int>("offered");
        const QByteArray newer = body({release("1.9"), release("2.1"), release("2.0 (598)")});
        QTest::newRow("newer version") << mSigner->packet(newer) << 200 << false
                                       << qint64(UpdateChecker::NewerVersionFound) << "" << 1;
        QTest::newRow("required version") << mSigner->packet(body({release("2.2", "2.1"), release("2.1")})) << 200 << false
                                          << qint64(UpdateChecker::MandatoryVersionFound) << "" << 2;
        QTest::newRow("nothing newer") << mSigner->packet(body({release("2.0 (598)"), release("1.0")})) << 200 << false
                                       << qint64(UpdateChecker::NothingNewer) << "" << 0;
        QTest::newRow("404 with a valid packet") << mSigner->packet(newer) << 404 << false
                                                 << qint64(UpdateChecker::FeedNotFound) << "" << 0;
        QTest::newRow("empty answer") << QByteArray() << 500 << false << qint64(UpdateChecker::CheckFailed)
                                      << "No update data was available." << 0;
        QByteArray lowerMarker = mSigner->packet(newer);
        lowerMarker.replace(0, 4, "vanu");
        QTest::newRow("marker in small letters") << lowerMarker << 200 << false << qint64(UpdateChecker::CheckFailed)
                                                 << "The update packet signature marker was incorrect." << 0;
        QTest::newRow("HTML error page") << QByteArray("<html><body>oops</body></html>") << 200 << false
                                         << qint64(UpdateChecker::CheckFailed)
                                         << "The update packet signature marker was incorrect." << 0;
        QByteArray tampered = mSigner->packet(newer);
        tampered.replace("2.1", "9.1");
        QTest::newRow("tampered body") << tampered << 200 << false << qint64(UpdateChecker::CheckFailed)
                                       << "The RSA signature of the update packet cannot be verified." << 0;
        QByteArray crlf = newer;
        crlf.replace("\n", "\r\n");
        QTest::newRow("signed with LF, delivered with CR LF") << mSigner->packet(crlf, newer) << 200 << false
                                                              << qint64(UpdateChecker::NewerVersionFound) << "" << 1;
        QTest::newRow("1024-bit key refused") << mWeakSigner->packet(newer) << 200 << true
                                              << qint64(UpdateChecker::CheckFailed)
                                              << "The RSA signature of the update packet cannot be verified." << 0;
        QTest::newRow("body not JSON") << mSigner->packet("[{") << 200 << false << qint64(UpdateChecker::CheckFailed)
                                       << "The update data cannot be read. - " << 0;
        QJsonObject noToken = release("2.3");
        noToken.remove("Security Token");
        QTest::newRow("missing token, even last") << mSigner->packet(body({release("2.1"), noToken})) << 200 << false
                                                  << qint64(UpdateChecker::CheckFailed)
                                                  << "The update data cannot be read. - Missing security token" << 0;
        QTest::newRow("bad version text") << mSigner->packet(body({release("2.1rc1")})) << 200 << false
                                          << qint64(UpdateChecker::CheckFailed)
                                          << "The update data cannot be read. - Version is not properly formatted: 2.1rc1"
                                          << 0;
    }
    void packetOutcomes()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, status);
        QFETCH(bool, weakKey);
        QFETCH(qint64, result);
        QFETCH(QString, explanation);
        QFETCH(int, offered);
        QVERIFY(mServices.postPacket("outcome", packet, status));
        ScriptedAnswerer answerer;
        answerer.Queue(ScriptedAnswerer::Click("Later"));
        const Checker checker = makeChecker("outcome");
        if (weakKey)
            checker->ServerPublicRSAKey = mWeakSigner->publicKeyPem();
        runAsync(checker);
        QCOMPARE(qint64(checker->Result()), result);
        if (explanation.isEmpty()) {
            QCOMPARE(answerer.dialogs.size(), 0);
        } else {
            QCOMPARE(answerer.dialogs.size(), 1);
            const auto& dialog = answerer.dialogs.first();
            QVERIFY(dialog.labels.contains("An error has occurred. Would you like to try again now or later?"));
            QVERIFY2(std::any_of(dialog.labels.cbegin(), dialog.labels.cend(),
                                 [&](const QString& label) { return label.startsWith(explanation); }),
                     qPrintable(dialog.labels.join(" | ")));
            QCOMPARE(dialog.buttons, QStringList({"Try Again", "Later"}));
        }
        QCOMPARE(mOffered.size(), offered ? 1 : 0);
        if (offered)
            QCOMPARE(mOffered.first().size(), offered);
    }

    void tryAgainFetchesAgainOnTheSameClient()
    {
        QVERIFY(mServices.postPacket("retry", QByteArray(), 200));
        ScriptedAnswerer answerer;
        answerer.Queue(ScriptedAnswerer::Click("Try Again"));
        answerer.Queue(ScriptedAnswerer::Click("Try Again"));
        answerer.Queue(ScriptedAnswerer::Click("Later"));
        const int before = packetRequests("retry");
        const Checker checker = makeChecker("retry");
        runAsync(checker);
        QCOMPARE(packetRequests("retry") - before, 3);
        QCOMPARE(answerer.dialogs.size(), 3);
        QCOMPARE(checker->Result(), UpdateChecker::CheckFailed);
    }

    void transportErrorWithoutDialog()
    {
        const Checker checker = makeChecker();
        checker->UpdateURL = "http://127.0.0.1:1/feed";
        checker->AllowedInteraction = 0;
        ScriptedAnswerer answerer;
        runAsync(checker);
        QCOMPARE(checker->Result(), UpdateChecker::CheckFailed);
        QVERIFY(checker->LastError());
        QVERIFY(!checker->LastError()->message.isEmpty());
        QCOMPARE(answerer.dialogs.size(), 0);
    }

    void releasesWithoutTheWindowBit()
    {
        QVERIFY(mServices.postPacket("nowindow", mSigner->packet(body({release("2.1")}))));
        const Checker checker = makeChecker("nowindow");
        checker->AllowedInteraction = 8;
        runAsync(checker);
        QCOMPARE(checker->Result(), UpdateChecker::NewerVersionFound);
        QVERIFY(mOffered.isEmpty());
    }

    void checkerOutlivesItsOwnerWhileFetching()
    {
        QVERIFY(mServices.postPacket("orphan", mSigner->packet(body({release("2.1")}))));
        Checker checker = makeChecker("orphan");
        const std::weak_ptr<UpdateChecker> watch = checker;
        checker->ExecuteAsync();
        checker.reset();
        QVERIFY(!watch.expired());
        QTRY_COMPARE(mOffered.size(), 1);
        QTRY_VERIFY(UpdateChecker::AsyncCheckers().isEmpty());
    }

    void prechecks()
    {
        const int before = packetRequests("feed");
        {
            UpdateWindow window;
            window.show();
            const Checker checker = makeChecker();
            QSignalSpy complete(checker.get(), &UpdateChecker::ExecuteAsyncComplete);
            checker->ExecuteAsync();
            QCOMPARE(checker->Result(), UpdateChecker::WindowAlreadyOpen);
            checker->TestUpdate(body({release("2.1")}));
            QCOMPARE(checker->Result(), UpdateChecker::WindowAlreadyOpen);
            QVERIFY(!checker->DryRun());
            QVERIFY(!complete.wait(200));
        }
        {
            const QByteArray path = qgetenv("PATH");
            QTemporaryDir empty;
            qputenv("PATH", empty.path().toLocal8Bit());
            const Checker checker = makeChecker();
            checker->ExecuteAsync();
            qputenv("PATH", path);
            QCOMPARE(checker->Result(), UpdateChecker::PlatformUnsupported);
        }
        {
            const Checker checker = makeChecker();
            checker->UpdateURL = "   ";
            checker->TestUpdate("[]");
            QVERIFY(checker->DryRun());
            QVERIFY_THROWS_EXCEPTION(Updater::UpdateException, checker->ExecuteAsync());
            QVERIFY(!checker->DryRun());   // the writeability test passed first
            QCOMPARE(checker->Result(), UpdateChecker::NothingNewer);
        }
        {
            const Checker checker = makeChecker();
            checker->AllowRedirection = false;
            QVERIFY_THROWS_EXCEPTION(Updater::UpdateException, checker->ExecuteAsync());
            QCOMPARE(checker->Result(), UpdateChecker::NeverChecked);
        }
        QCOMPARE(packetRequests("feed"), before);
        if (::geteuid() == 0)
            QSKIP("permissions do not bind root");
        QFile::setPermissions(mInstall->filePath("tavrin"), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const Checker checker = makeChecker();
        checker->ExecuteAsync();
        QCOMPARE(checker->Result(), UpdateChecker::AppFolderNotWriteable);
        QFile::setPermissions(mInstall->filePath("tavrin"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The script works only inside the install folder: the folder above it may be read-only.
        const auto parent = QFileInfo(mInstall->path()).permissions();
        QFile::setPermissions(mInstall->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const Checker inside = makeChecker();
        inside->ExecuteAsync();
        QFile::setPermissions(mInstall->path(), parent);
        QCOMPARE(inside->Result(), UpdateChecker::FetchPending);
    }

    void synchronousCheck()
    {
        QVERIFY(mServices.postPacket("sync", mSigner->packet(body({release("2.1")}))));
        const Checker checker = makeChecker("sync");
        checker->Execute();
        QCOMPARE(checker->Result(), UpdateChecker::NewerVersionFound);
        QCOMPARE(mOffered.size(), 1);
        checker->UpdateURL = mServices.url("/updates/packet/none-posted");
        checker->Execute();
        QCOMPARE(checker->Result(), UpdateChecker::FeedNotFound);
    }

    void selection_data()
    {
        QTest::addColumn<QByteArray>("entries");
        QTest::addColumn<qint64>("allowedStage");
        QTest::addColumn<bool>("honorIgnored");
        QTest::addColumn<QStringList>("skipped");
        QTest::addColumn<qint64>("result");
        QTest::addColumn<QStringList>("offered");
        QJsonObject otherSystems{{"AppName", "tavrin"}, {"Version", "3.0"}, {"Security Token", "t"},
                                 {"WindowsBinary", QJsonObject{{"URL", "u"}, {"Hash", "h"}, {"ExecutableName", "e"}}},
                                 {"LinuxBinary", QJsonObject{{"URL", "u"}, {"Hash", "h"}, {"ExecutableName", "e"}}}};
        QTest::newRow("empty list") << QByteArray("[]") << 0LL << true << QStringList() << qint64(UpdateChecker::NothingNewer)
                                    << QStringList();
        QTest::newRow("blank body") << QByteArray("  \n") << 0LL << true << QStringList()
                                    << qint64(UpdateChecker::NothingNewer) << QStringList();
        QTest::newRow("other systems only") << body({otherSystems}) << 0LL << true << QStringList()
                                            << qint64(UpdateChecker::NothingNewer) << QStringList();
        QTest::newRow("beta below the allowed stage") << body({release("2.1b1"), release("2.2")}) << 3LL << true
                                                      << QStringList() << qint64(UpdateChecker::NewerVersionFound)
                                                      << QStringList{"2.2"};
        QTest::newRow("all stages by default") << body({release("2.1d1"), release("2.1a1"), release("2.1b1")}) << 0LL
                                               << true << QStringList() << qint64(UpdateChecker::NewerVersionFound)
                                               << QStringList{"2.1d1", "2.1a1", "2.1b1"};
        QTest::newRow("only skipped") << body({release("2.1")}) << 0LL << true << QStringList{"2.1"}
                                      << qint64(UpdateChecker::OnlySkippedVersions) << QStringList();
        QTest::newRow("skipped beside offered") << body({release("2.1"), release("2.2")}) << 0LL << true
                                                << QStringList{"2.1"} << qint64(UpdateChecker::NewerVersionFound)
                                                << QStringList{"2.2"};
        QTest::newRow("skips not honoured") << body({release("2.1")}) << 0LL << false << QStringList{"2.1"}
                                            << qint64(UpdateChecker::NewerVersionFound) << QStringList{"2.1"};
        QTest::newRow("required is never skipped") << body({release("2.1", "2.0.1")}) << 0LL << true << QStringList{"2.1"}
                                                   << qint64(UpdateChecker::MandatoryVersionFound) << QStringList{"2.1"};
    }
    void selection()
    {
        QFETCH(QByteArray, entries);
        QFETCH(qint64, allowedStage);
        QFETCH(bool, honorIgnored);
        QFETCH(QStringList, skipped);
        QFETCH(qint64, result);
        QFETCH(QStringList, offered);
        QVERIFY(mServices.postPacket("selection", mSigner->packet(entries)));
        {
            // Skipped by an earlier checker: the choice persists to the next one.
            const Checker earlier = makeChecker();
            for (const QString& version : skipped)
                earlier->IgnoreVersion(version);
        }
        const Checker checker = makeChecker("selection");
        checker->AllowedStage = allowedStage;
        checker->HonorIgnored = honorIgnored;
        runAsync(checker);
        QCOMPARE(qint64(checker->Result()), result);
        QStringList versions;
        for (const auto& list : mOffered) {
            for (const auto& entry : list)
                versions << entry->Version;
        }
        QCOMPARE(versions, offered);
    }

    void dryRunOffersEverything()
    {
        ScriptedAnswerer answerer;
        answerer.Queue(ScriptedAnswerer::Click("Try Again"));
        answerer.Queue(ScriptedAnswerer::Click("Later"));
        const Checker checker = makeChecker();
        checker->TestUpdate(body({release("1.0"), release("1.5", "1.1")}));
        QVERIFY(checker->DryRun());
        QCOMPARE(checker->Result(), UpdateChecker::MandatoryVersionFound);
        QCOMPARE(mOffered.size(), 1);
        QCOMPARE(mOffered.first().size(), 2);
        // "Try Again" runs the selection again on the same body.
        checker->TestUpdate("[1]");
        QCOMPARE(answerer.dialogs.size(), 2);
        QCOMPARE(checker->Result(), UpdateChecker::CheckFailed);
    }

    void skippedVersionsPersist()
    {
        const QString file = mPrefs->filePath("Vanu_Preferences");
        const Checker first = makeChecker();
        const Checker second = makeChecker();   // read the file before the first one skips
        first->IgnoreVersion("2.0");
        first->IgnoreVersion("2.0");
        first->IgnoreVersion("");
        QCOMPARE(QJsonDocument::fromJson(TestFiles::Read(file)).object(),
                 QJsonObject({{"IgnoreVersionsPref", QJsonArray{"2.0"}}}));
        QVERIFY(TestFiles::Read(file).contains("\n    "));   // indented
        second->IgnoreVersion("2.1");
        QCOMPARE(QJsonDocument::fromJson(TestFiles::Read(file)).object().value("IgnoreVersionsPref").toArray(),
                 QJsonArray({"2.0", "2.1"}));
        const Checker third = makeChecker();
        QCOMPARE(third->IgnoredVersions(), QStringList({"2.0", "2.1"}));
        third->ResetIgnored();
        QCOMPARE(QJsonDocument::fromJson(TestFiles::Read(file)).object(), QJsonObject({{"IgnoreVersionsPref", QJsonArray()}}));
    }

    // Help > Check for Updates: the application's settings name the feed and the key; the
    // checker that the start-up hooks install runs against the stand-in.
    void applicationCheck()
    {
        TestHome home;
        QTemporaryDir bundle;
        QFile config(bundle.filePath("updateconfig.txt"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        const QStringList lines{"pubkey=" + mSigner->publicKeyPem(), "protocol=http",
                                QStringLiteral("host=127.0.0.1:%1").arg(mServices.port()), "path=/updates/packet/",
                                "json=app"};
        config.write(lines.join(QChar(13)).toUtf8());
        config.close();
        tavrin::ResourceFolder::SetPathForTests(bundle.path());
        AppShell::ResetForTests();
        tavrin::InstallApplicationHooks();
        QVERIFY(mServices.postPacket("app", mSigner->packet(body({release("2.1")}))));
        UpdateChecker::ChooseUpdateHook() = [this](const Checker&, const UpdateChecker::Candidates& candidates) {
            mOffered.append(candidates);
        };
        tavrin::MenuCommands::CheckForUpdates();
        const Checker checker = UpdateChecker::ApplicationChecker();
        QVERIFY(checker);
        QCOMPARE(checker->Result(), UpdateChecker::FetchPending);
        QTRY_COMPARE(mOffered.size(), 1);
        QCOMPARE(checker->Result(), UpdateChecker::NewerVersionFound);
        QVERIFY(!checker->DefaultUseTransparency);
        QVERIFY(QFileInfo(QDir(App::supportFolder()).filePath("updateconfig.txt")).exists());
        AppShell::ResetForTests();
        tavrin::ResourceFolder::SetPathForTests({});
    }

    void preferencesFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QStringList>("versions");
        QTest::newRow("other members") << QByteArray("{\"Other\": 1, \"IgnoreVersionsPref\": [\"1.1\", \"1.2b3\"]}") << true
                                       << QStringList{"1.1", "1.2b3"};
        QTest::newRow("white space") << QByteArray(" \n ") << true << QStringList();
        QTest::newRow("empty object member") << QByteArray("{\"IgnoreVersionsPref\": {}}") << true << QStringList();
        QTest::newRow("numbers become text") << QByteArray("{\"IgnoreVersionsPref\": [2, true]}") << true
                                             << QStringList{"2", "true"};
        QTest::newRow("not JSON") << QByteArray("IgnoreVersionsPref=1.0") << false << QStringList();
        QTest::newRow("not a list") << QByteArray("{\"IgnoreVersionsPref\": \"1.0\"}") << false << QStringList();
    }
    void preferencesFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, readable);
        QFETCH(QStringList, versions);
        QFile file(mPrefs->filePath("Vanu_Preferences"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (!readable) {
            QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, makeChecker());
            return;
        }
        QCOMPARE(makeChecker()->IgnoredVersions(), versions);
    }
};

QTEST_MAIN(TestUpdateChecker)
#include "tst_updatechecker.moc"
