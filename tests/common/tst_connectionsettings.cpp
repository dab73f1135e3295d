#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/RuntimeException.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

using tavrin::platform::SpecialFolders;

namespace {

QString DaemonFolder()
{
    return QDir(SpecialFolders::ApplicationSupport()).filePath(QStringLiteral("com.tavrin.tavrind"));
}

QByteArray ConfigWithAddress(const QByteArray& address)
{
    return "<configuration version=\"37\">\n"
           "    <folder id=\"abcd-1234\" label=\"Docs\" path=\"/x\"></folder>\n"
           "    <gui enabled=\"true\" tls=\"false\" debugging=\"false\">\n"
           "        <address>" + address + "</address>\n"
           "        <apikey>secret</apikey>\n"
           "    </gui>\n"
           "</configuration>\n";
}

void WriteFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (executable)
        QVERIFY(file.setPermissions(file.permissions() | QFileDevice::ExeOwner));
}

} // namespace

class TestConnectionSettings : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestHome> mHome;

private slots:
    void init()
    {
        mHome = std::make_unique<TestHome>();
        QVERIFY(mHome->isValid());
        // A data folder whose path holds a blank and a quote, as a user's may.
        const QString dataHome = QDir(mHome->path()).filePath(QStringLiteral("it's a home"));
        QVERIFY(QDir().mkpath(dataHome));
        qputenv("XDG_DATA_HOME", dataHome.toUtf8());
        tavrin::mPort = 1;
        tavrin::tavrindVersion = QStringLiteral("unchanged");
    }
    void cleanup()
    {
        mHome.reset();
        tavrin::mHost.clear();
        tavrin::mPort = 0;
        tavrin::mSSL = false;
        tavrin::tavrindVersion.clear();
    }

    void connectionString_data()
    {
        QTest::addColumn<bool>("ssl");
        QTest::addColumn<QString>("host");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("url");
        QTest::newRow("start-up values") << false << "127.0.0.1" << qint64(8384) << "http://127.0.0.1:8384";
        QTest::newRow("tls") << true << "127.0.0.1" << qint64(8384) << "https://127.0.0.1:8384";
        QTest::newRow("no grouping") << false << "localhost" << qint64(65535) << "http://localhost:65535";
        QTest::newRow("before start-up") << false << "" << qint64(0) << "http://:0";
    }
    void connectionString()
    {
        QFETCH(bool, ssl);
        QFETCH(QString, host);
        QFETCH(qint64, port);
        QFETCH(QString, url);
        tavrin::mSSL = ssl;
        tavrin::mHost = host;
        tavrin::mPort = port;
        QCOMPARE(tavrin::GetConnectionString(), url);
    }

    void daemonFolderIsFoundNotMade()
    {
        QCOMPARE(tavrin::GetTavrindFolder(), QString());
        QVERIFY(!QFileInfo::exists(DaemonFolder()));
        QVERIFY(QDir().mkpath(DaemonFolder()));
        QCOMPARE(tavrin::GetTavrindFolder(), DaemonFolder());
    }

    void portText_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QByteArray>("port");
        QTest::newRow("usual") << ConfigWithAddress("127.0.0.1:8384") << QByteArray("8384");
        QTest::newRow("any address") << ConfigWithAddress("0.0.0.0:8080") << QByteArray("8080");
        QTest::newRow("bracketed IPv6") << ConfigWithAddress("[::1]:9000") << QByteArray("9000");
        QTest::newRow("IPv6 without port") << ConfigWithAddress("[::1]") << QByteArray();
        QTest::newRow("no port") << ConfigWithAddress("localhost") << QByteArray();
        QTest::newRow("no gui") << QByteArray("<configuration><address>1.2.3.4:99</address></configuration>")
                                << QByteArray();
        QTest::newRow("no address") << QByteArray("<configuration><gui enabled=\"true\"></gui></configuration>")
                                    << QByteArray();
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void portText()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QByteArray, port);
        QCOMPARE(tavrin::ExtractPortFromConfigXML(xml), port);
    }

    // The listener's key: only the one inside the root's gui element counts, entities read as
    // characters, and a file cut short before it gives none.
    void apiKey_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("key");
        QTest::newRow("usual") << ConfigWithAddress("127.0.0.1:8384") << "secret";
        QTest::newRow("entity") << QByteArray("<configuration><gui><apikey>a&amp;b</apikey></gui></configuration>")
                                << "a&b";
        QTest::newRow("elsewhere only")
            << QByteArray("<configuration><device><apikey>no</apikey></device><gui></gui></configuration>") << "";
        QTest::newRow("gui nested deeper")
            << QByteArray("<configuration><folder><gui><apikey>no</apikey></gui></folder></configuration>") << "";
        QTest::newRow("cut short") << QByteArray("<configuration><gui><address>x</address><apik") << "";
        QTest::newRow("empty") << QByteArray() << "";
    }
    void apiKey()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, key);
        QCOMPARE(tavrin::ExtractApiKeyFromConfigXML(xml), key);
    }

    void apiPort_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QByteArray>("xml"); // null: no config.xml
        QTest::addColumn<qint64>("port");
        QTest::newRow("normal") << true << ConfigWithAddress("127.0.0.1:8385") << qint64(8385);
        QTest::newRow("any address") << true << ConfigWithAddress("0.0.0.0:8080") << qint64(8080);
        QTest::newRow("no daemon folder") << false << QByteArray() << qint64(8384);
        QTest::newRow("missing file") << true << QByteArray() << qint64(8384);
        QTest::newRow("empty file") << true << QByteArray("") << qint64(8384);
        QTest::newRow("no <gui") << true << QByteArray("<configuration><address>1.2.3.4:99</address></configuration>")
                                 << qint64(8384);
        QTest::newRow("IPv6") << true << ConfigWithAddress("[::1]:9000") << qint64(9000);
        QTest::newRow("IPv6 without port") << true << ConfigWithAddress("[::1]") << qint64(8384);
        QTest::newRow("0") << true << ConfigWithAddress("127.0.0.1:0") << qint64(8384);
        QTest::newRow("8384.9") << true << ConfigWithAddress("127.0.0.1:8384.9") << qint64(8384);
        QTest::newRow("70000") << true << ConfigWithAddress("127.0.0.1:70000") << qint64(8384);
        QTest::newRow("65535") << true << ConfigWithAddress("127.0.0.1:65535") << qint64(65535);
        QTest::newRow("not a number") << true << ConfigWithAddress("127.0.0.1:http") << qint64(8384);
        QTest::newRow("negative") << true << ConfigWithAddress("127.0.0.1:-5") << qint64(8384);
        QTest::newRow("too many digits") << true << ConfigWithAddress("127.0.0.1:99999999999999999999999")
                                         << qint64(8384);
    }
    void apiPort()
    {
        QFETCH(bool, folder);
        QFETCH(QByteArray, xml);
        QFETCH(qint64, port);
        if (folder)
            QVERIFY(QDir().mkpath(DaemonFolder()));
        if (!xml.isNull())
            WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);

        QCOMPARE(tavrin::SetApiPort(), port != 8384 || xml.contains("8384"));
        QCOMPARE(tavrin::mPort, port);
    }

    void unopenableConfigFails()
    {
        // A folder where the file should be: it exists but cannot be opened as a file.
        QVERIFY(QDir().mkpath(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml"))));
        QVERIFY_THROWS_EXCEPTION(tavrin::IOException, tavrin::ReadConfigXML());
        tavrin::SetApiPort();
        QCOMPARE(tavrin::mPort, qint64(8384));
    }

    void readsConfigWhole()
    {
        const QByteArray xml = ConfigWithAddress("127.0.0.1:8384") + "\xC3\xA9\r\n";
        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("config.xml")), xml);
        QCOMPARE(tavrin::ReadConfigXML(), xml);
    }

    void daemonVersion_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("version");
        // Each script answers only to exactly one argument, "-version".
        const QByteArray guard = "#!/bin/sh\n[ \"$#\" -eq 1 ] && [ \"$1\" = \"-version\" ] || exit 9\n";
        QTest::newRow("version line") << guard + "echo 'tavrind v1.18.2 \"Quiet Heron\" (kit7 linux-amd64)'\n"
                                      << "1.18.2";
        QTest::newRow("more lines") << guard + "echo 'tavrind v2.0.11'\necho 'built by someone'\n" << "2.0.11";
        QTest::newRow("no version") << guard + "echo 'hello'\n" << "";
        QTest::newRow("version not at the start") << guard + "echo 'the tavrind v1.2.3'\n" << "";
        QTest::newRow("prints nothing") << guard << "";
        QTest::newRow("fails") << guard + "echo 'tavrind v1.18.2'\nexit 1\n" << "";
    }
    void daemonVersion()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, version);
        const QString program = QDir(DaemonFolder()).filePath(QStringLiteral("bin/tavrind"));
        QVERIFY(program.contains(QLatin1Char(' ')) && program.contains(QLatin1Char('\'')));
        WriteFile(program, script, true);

        tavrin::GetTavrindVersion();
        QCOMPARE(tavrin::tavrindVersion, version);
    }

    void absentDaemonLeavesTheVersion()
    {
        tavrin::GetTavrindVersion();
        QCOMPARE(tavrin::tavrindVersion, QStringLiteral("unchanged"));
    }

    void daemonThatCannotStartFails()
    {
        // Present but not executable.
        WriteFile(QDir(DaemonFolder()).filePath(QStringLiteral("bin/tavrind")), "#!/bin/sh\necho 'tavrind v1.0.0'\n");
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, tavrin::GetTavrindVersion());
        QCOMPARE(tavrin::tavrindVersion, QString());
    }

    void portalAddress()
    {
        QCOMPARE(tavrin::kAdminPortalUrl(),
                 QStringLiteral("https://") + tavrin::tavrinhost() + "." + tavrin::kWebDomain() + "/");
        QVERIFY(!tavrin::tavrinhost().isEmpty());
        QVERIFY(!tavrin::tavrinhost().contains(QLatin1Char('.')));
    }
};

QTEST_GUILESS_MAIN(TestConnectionSettings)
#include "tst_connectionsettings.moc"
