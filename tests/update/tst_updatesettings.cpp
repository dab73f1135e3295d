#include "base/App.h"
#include "app/MenuCommands.h"
#include "app/AppShell.h"
#include "update/UpdateSettings.h"
#include "base/WindowHooks.h"
#include "platform/ResourceFolder.h"
#include "common/RuntimeException.h"
#include "support/PacketSigner.h"
#include "support/TestFiles.h"
#include "update/PacketSignature.h"
#include "support/ScriptedAnswerer.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using tavrin::UpdateSettings;
using Settings = QMap<QString, QString>;

namespace {
const QString kShippedKey = QStringLiteral("-----BEGIN PUBLIC KEY-----\nSHIPPEDKEY\n-----END PUBLIC KEY-----");


QByteArray crLines(const QStringList& lines)
{
    return lines.join(QChar(13)).toUtf8();
}

struct Started {
    QString folder;
    QString key;
    QUrl url;
};
} // namespace

class TestUpdateSettings : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;
    std::unique_ptr<QTemporaryDir> mBundle;
    QList<Started> mStarted;

    QString supportCopy() const { return QDir(App::supportFolder()).filePath("updateconfig.txt"); }
    QString bundleCopy() const { return mBundle->filePath("updateconfig.txt"); }
    void writeBundle(const QStringList& lines) { QVERIFY(TestFiles::Write(bundleCopy(), crLines(lines))); }

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        mBundle = std::make_unique<QTemporaryDir>();
        tavrin::ResourceFolder::SetPathForTests(mBundle->path());
        AppShell::ResetForTests();
        mStarted.clear();
        App::Windows().startUpdateCheck = [this](const QString& folder, const QString& key, const QUrl& url) {
            mStarted.append({folder, key, url});
        };
    }
    void cleanup()
    {
        AppShell::ResetForTests();
        tavrin::ResourceFolder::SetPathForTests({});
        mBundle.reset();
        mHome.reset();
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Settings>("expected");
        QTest::newRow("carriage returns") << "host=a.example\rpath=/p/\rjson=f.json"
                                          << Settings{{"host", "a.example"}, {"path", "/p/"}, {"json", "f.json"}};
        QTest::newRow("line feeds are no separator")
            << "host=a.example\npath=/p/" << Settings{{"host", "a.example\npath=/p/"}};
        QTest::newRow("value keeps every further =") << "pubkey=abc=def==" << Settings{{"pubkey", "abc=def=="}};
        QTest::newRow("no = at all") << "lonely" << Settings{{"lonely", ""}};
        QTest::newRow("later line wins") << "host=a\rhost=b" << Settings{{"host", "b"}};
        QTest::newRow("blanks kept") << " host = a " << Settings{{" host ", " a "}};
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Settings, expected);
        QCOMPARE(UpdateSettings::Parse(text), expected);
    }

    void feedUrl_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<QString>("url");
        const Settings base{{"protocol", "https"}, {"host", "u.example"}, {"path", "/feed/"}, {"json", "f.json"}};
        Settings withAuth = base;
        withAuth.insert("auth", "user:secret");
        Settings emptyAuth = base;
        emptyAuth.insert("auth", "");
        QTest::newRow("no auth") << base << "https://u.example/feed/f.json";
        QTest::newRow("auth") << withAuth << "https://user:secret@u.example/feed/f.json";
        QTest::newRow("empty auth gives no @") << emptyAuth << "https://u.example/feed/f.json";
    }
    void feedUrl()
    {
        QFETCH(Settings, settings);
        QFETCH(QString, url);
        QCOMPARE(UpdateSettings::FeedUrl(settings), url);
    }

    void feedUrlNeedsHostPathAndFile_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::newRow("host") << "host";
        QTest::newRow("path") << "path";
        QTest::newRow("json") << "json";
    }
    void feedUrlNeedsHostPathAndFile()
    {
        QFETCH(QString, missing);
        Settings settings{{"protocol", "https"}, {"host", "u.example"}, {"path", "/"}, {"json", "f.json"}};
        settings.remove(missing);
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, UpdateSettings::FeedUrl(settings));
    }

    void credentialsNeverShow_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("user and password") << "https://user:secret@u.example/feed/f.json" << "https://u.example/feed/f.json";
        QTest::newRow("user alone") << "http://token@u.example/f.json" << "http://u.example/f.json";
        QTest::newRow("none") << "https://u.example/f.json" << "https://u.example/f.json";
    }
    void credentialsNeverShow()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(UpdateSettings::Displayable(url), shown);
    }

    void relaunchSwitches_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("previous"); // "-": none
        QTest::addColumn<bool>("failed");
        QTest::newRow("none") << QStringList{"tavrin"} << "-" << false;
        QTest::newRow("success") << QStringList{"tavrin", "--vanu-success", "1.9.0"} << "1.9.0" << false;
        QTest::newRow("success 64-bit") << QStringList{"tavrin", "--vanu-success", " 1.9.0_64-bit"} << "1.9.0" << false;
        QTest::newRow("success 32-bit") << QStringList{"tavrin", "--vanu-success", "1.9.0_32-bit"} << "1.9.0" << false;
        QTest::newRow("fail") << QStringList{"tavrin", "--vanu-fail"} << "-" << true;
        // Looked for in the whole command line as one text.
        QTest::newRow("fail inside a longer word") << QStringList{"tavrin", "--vanu-failure"} << "-" << true;
        QTest::newRow("success inside a longer word") << QStringList{"tavrin", "x--vanu-success", "1.9"} << "1.9" << false;
        QTest::newRow("suffix in capitals") << QStringList{"tavrin", "--vanu-success", "1.9_64-BIT"} << "1.9" << false;
        QTest::newRow("one suffix cut") << QStringList{"tavrin", "--vanu-success", "1.9_64-bit_32-bit"} << "1.9_64-bit"
                                        << false;
    }
    void relaunchSwitches()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, previous);
        QFETCH(bool, failed);
        const auto succeeded = UpdateSettings::LastUpdateSucceeded(arguments);
        QCOMPARE(succeeded.has_value(), previous != QLatin1String("-"));
        if (succeeded)
            QCOMPARE(*succeeded, previous);
        QCOMPARE(UpdateSettings::LastUpdateFailed(arguments), failed);
    }

    // A key's PEM text ends in "=" or "==" from 3072 bits on: the whole key reaches the check
    // and verifies a packet its private half signed.
    void keysOfEverySizeVerify_data()
    {
        QTest::addColumn<int>("bits");
        QTest::newRow("2048") << 2048;
        QTest::newRow("3072") << 3072;
        QTest::newRow("4096") << 4096;
    }
    void keysOfEverySizeVerify()
    {
        QFETCH(int, bits);
        const PacketSigner signer(bits);
        QVERIFY(signer.isValid());
        const QString pem = signer.publicKeyPem().trimmed();
        writeBundle({"pubkey=" + pem, "protocol=https", "host=u.example", "path=/feed/", "json=f.json"});
        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(mStarted.size(), 1);
        QCOMPARE(mStarted.first().key, pem);
        QCOMPARE(Updater::PacketSignature::KeyBits(mStarted.first().key), bits);
        QVERIFY(Updater::PacketSignature::Verify("[]", signer.sign("[]"), mStarted.first().key));
    }

    void theBundleCopyIsInstalledOnceAndReinstalledWhenRemoved()
    {
        writeBundle({"pubkey=" + kShippedKey, "protocol=https", "auth=", "host=u.example", "path=/feed/", "json=f.json"});
        QVERIFY(!QFile::exists(supportCopy()));
        QVERIFY(tavrin::MenuCommands::loadUpdateConfig());
        QVERIFY(QFile::exists(supportCopy()));
        QCOMPARE(tavrin::MenuCommands::updateConfig->value("host"), QStringLiteral("u.example"));

        // The support folder's copy wins from then on.
        QVERIFY(TestFiles::Write(supportCopy(), crLines({"protocol=https", "host=mirror.example", "path=/m/", "json=f.json"})));
        QVERIFY(tavrin::MenuCommands::loadUpdateConfig());
        QCOMPARE(tavrin::MenuCommands::updateConfig->value("host"), QStringLiteral("mirror.example"));

        QVERIFY(QFile::remove(supportCopy()));
        QVERIFY(tavrin::MenuCommands::loadUpdateConfig());
        QCOMPARE(tavrin::MenuCommands::updateConfig->value("host"), QStringLiteral("u.example"));
    }

    void noSettingsAnywhereReadsNothing()
    {
        QVERIFY(!tavrin::MenuCommands::loadUpdateConfig());
        QVERIFY(!tavrin::MenuCommands::updateConfig);
        tavrin::MenuCommands::CheckForUpdates();
        QVERIFY(mStarted.isEmpty());
    }

    void aSupportCopyCannotReplaceTheKey_data()
    {
        QTest::addColumn<QStringList>("supportLines");
        QTest::newRow("other key") << QStringList{"pubkey=ATTACKERKEY", "protocol=https", "host=evil.example",
                                                  "path=/", "json=f.json"};
        QTest::newRow("key removed") << QStringList{"protocol=https", "host=evil.example", "path=/", "json=f.json"};
    }
    void aSupportCopyCannotReplaceTheKey()
    {
        QFETCH(QStringList, supportLines);
        writeBundle({"pubkey=" + kShippedKey, "protocol=https", "host=u.example", "path=/feed/", "json=f.json"});
        QVERIFY(QDir().mkpath(App::supportFolder()));
        QVERIFY(TestFiles::Write(supportCopy(), crLines(supportLines)));

        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(mStarted.size(), 1);
        QCOMPARE(mStarted.first().key, kShippedKey);
        // Where updates come from is the user's setting.
        QCOMPARE(mStarted.first().url, QUrl("https://evil.example/f.json"));
        QCOMPARE(mStarted.first().folder, App::supportFolder());
    }

    void noKeyInTheBundleStartsNoCheck()
    {
        writeBundle({"protocol=https", "host=u.example", "path=/", "json=f.json"});
        QVERIFY(QDir().mkpath(App::supportFolder()));
        QVERIFY(TestFiles::Write(supportCopy(), crLines({"pubkey=USERKEY", "protocol=https", "host=u.example", "path=/",
                                                  "json=f.json"})));
        tavrin::MenuCommands::CheckForUpdates();
        QVERIFY(mStarted.isEmpty());
    }

    void onlyHttpOrHttpsStartsACheck_data()
    {
        QTest::addColumn<QString>("protocolLine");
        QTest::addColumn<bool>("starts");
        QTest::newRow("https") << "protocol=https" << true;
        QTest::newRow("http") << "protocol=http" << true;
        QTest::newRow("ftp") << "protocol=ftp" << false;
        QTest::newRow("empty") << "protocol=" << false;
        QTest::newRow("missing") << "" << false;
    }
    void onlyHttpOrHttpsStartsACheck()
    {
        QFETCH(QString, protocolLine);
        QFETCH(bool, starts);
        writeBundle({"pubkey=" + kShippedKey, protocolLine, "host=u.example", "path=/", "json=f.json"});
        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(mStarted.size(), starts ? 1 : 0);
    }

    void aMissingHostFailsToTheCaller()
    {
        writeBundle({"pubkey=" + kShippedKey, "protocol=https", "path=/", "json=f.json"});
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, tavrin::MenuCommands::CheckForUpdates());
        QVERIFY(mStarted.isEmpty());
    }

    void theDebugBoxShowsNoCredentials()
    {
        writeBundle({"pubkey=" + kShippedKey, "protocol=https", "auth=user:secret", "host=u.example", "path=/feed/",
                     "json=f.json"});
        App::updateDebugBoxes = true;
        ScriptedAnswerer user;
        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels.join(' ').contains("secret"), false);
        QVERIFY(user.dialogs.first().labels.join(' ').contains("https://u.example/feed/f.json"));
        // The checker itself gets the whole address.
        QCOMPARE(mStarted.size(), 1);
        QCOMPARE(mStarted.first().url.userInfo(), QStringLiteral("user:secret"));
    }

    void settingsAreReadOncePerProcess()
    {
        writeBundle({"pubkey=" + kShippedKey, "protocol=https", "host=u.example", "path=/", "json=f.json"});
        tavrin::MenuCommands::CheckForUpdates();
        QVERIFY(TestFiles::Write(supportCopy(), crLines({"protocol=https", "host=changed.example", "path=/", "json=f.json"})));
        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(mStarted.size(), 2);
        QCOMPARE(mStarted.at(1).url.host(), QStringLiteral("u.example"));
    }

    void noSwitchShowsNoResult()
    {
        ScriptedAnswerer user;
        tavrin::MenuCommands::ShowUpdateResults();
        QVERIFY(user.dialogs.isEmpty());
        QCOMPARE(tavrin::MenuCommands::mPrefFolder, App::supportFolder());
    }

    void theShippedSettingsGiveAFeed()
    {
        // The settings file that ships with the application.
        tavrin::ResourceFolder::SetPathForTests(QStringLiteral(TAVRIN_RESOURCES_DIR));
        tavrin::MenuCommands::CheckForUpdates();
        QCOMPARE(mStarted.size(), 1);
        QVERIFY(mStarted.first().key.startsWith("-----BEGIN PUBLIC KEY-----\n"));
        QCOMPARE(mStarted.first().url.scheme(), QStringLiteral("https"));
        QVERIFY(mStarted.first().url.userInfo().isEmpty());
    }
};

QTEST_MAIN(TestUpdateSettings)
#include "tst_updatesettings.moc"
