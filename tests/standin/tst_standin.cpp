#include "common/ConnectionSettings.h"
#include "common/Validators.h"
#include "platform/ListenerOwner.h"
#include "support/StandinDaemon.h"
#include "support/StandinServices.h"
#include "support/TestFiles.h"
#include "support/TestPorts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>


// The stand-in daemon is the fixture every client test trusts; these tests pin the behaviour
// that would mislead those tests if it were wrong: its start, its key and what it keeps of its
// configuration.
class TestStandin : public QObject {
    Q_OBJECT

private slots:
    // Qt Test knows these two slots by their names and does not count them as tests: init runs
    // before and cleanup after each test function, once per row where there is a data table.
    void init();
    void cleanup();

    void versionLine();
    void aTakenPortEndsTheStartAsADaemonDoes();
    // A slot ending in _data fills the table for the slot of the same name without the ending. The
    // pairing is by name alone, so both have to be renamed together.
    void theDefaultPortServesWhereNothingNamesOne_data();
    void theDefaultPortServesWhereNothingNamesOne();
    void keyCheck_data();
    void keyCheck();
    void authHandsOutTheKeyOnlyForAnIssuedToken_data();
    void authHandsOutTheKeyOnlyForAnIssuedToken();
    void authWithoutAServiceToAskHandsOutNothing();
    void configPostIsStoredAndChecked();
    void configEditedOnDiskAppliesAtRestart();
    void wholeNumbersKeepAll64Bits();
    void emptyListsAreKeptOverARestart_data();
    void emptyListsAreKeptOverARestart();
    void handWrittenConfigIsCompleted();
    void brokenConfigStopsTheStartAndIsKept();
    void brokenConfigEndsARestartAsAStart();
    void theListenerIsReadAsTheApplicationReadsIt_data();
    void theListenerIsReadAsTheApplicationReadsIt();
    void aFullDiskKeepsConfigXml();
    void unmodelledMembersAreServedAndKept();
    void invalidDeviceIDsAreRefused();
    void deviceIDsAreKeptCanonical();

private:
    // Owned here and replaced for each test. It is null after a test has called reset() to work
    // with a daemon of its own, so such a test must not use it again unless it makes a new one.
    std::unique_ptr<StandinDaemon> mDaemon;
};

// Makes and starts the daemon a test finds in mDaemon. When the check fails, Qt Test does not run
// the test function and reports the daemon's own error text instead of a row of failed requests.
void TestStandin::init()
{
    mDaemon = std::make_unique<StandinDaemon>();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
}

// Runs also after a failed test, so the daemon object does not outlive its test. A reset of an
// already empty pointer does nothing, which covers the tests that dropped the daemon themselves.
void TestStandin::cleanup()
{
    mDaemon.reset();
}

// Runs the program a second time, beside the daemon from init, just for its version output. The
// expected form is "tavrind v1.18.2" at the very start of the output.
void TestStandin::versionLine()
{
    QProcess process;
    process.start(mDaemon->program(), {QStringLiteral("-version")});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // The application reads the version with a look-behind on the program's name and "v".
    const QRegularExpression pattern(QStringLiteral("(?<=^tavrind\\sv)([\\d]+\\.[\\d]+.[\\d]+)"));
    // The look-behind checks "tavrind v" without making it part of the match, so the captured text
    // is the bare number, 1.18.2.
    const auto match = pattern.match(QString::fromUtf8(process.readAllStandardOutput()));
    QVERIFY(match.hasMatch());
    QCOMPARE(match.captured(1), QStringLiteral("1.18.2"));
}

// Another program holds the port: the daemon does not look for another one, it says in its
// error output that the address is in use, and ends.
void TestStandin::aTakenPortEndsTheStartAsADaemonDoes()
{
    // Listening without a port number lets the kernel choose a free one. The server stays in scope
    // to the end of the test, so the port is still taken while the daemon tries to bind it.
    QTcpServer other;
    QVERIFY(other.listen(QHostAddress::LocalHost));
    // A home of its own keeps this second process away from the files of the daemon that init
    // started.
    QTemporaryDir home;
    QProcess process;
    process.start(mDaemon->program(), {QStringLiteral("-home"), home.path(), QStringLiteral("--port"),
                                       QString::number(other.serverPort())});
    QVERIFY(process.waitForFinished(10000));
    // The two checks belong together: a crash can also leave an exit code other than 0, and only
    // NormalExit shows that the process ended by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("address already in use"), errors.constData());
    // The message has to name the port as well, so that a person reading it knows which address to
    // free.
    QVERIFY2(errors.contains(QByteArray::number(other.serverPort())), errors.constData());
    QVERIFY(!process.readAllStandardOutput().contains("READY"));
}

// A test's daemon listens on a port the kernel never hands to a connection, also one the
// application starts without a config.xml: TAVRIND_DEFAULT_PORT names it where neither --port nor
// config.xml does, and config.xml keeps it for the next start.
void TestStandin::theDefaultPortServesWhereNothingNamesOne_data()
{
    // Both columns hold names of port sources, not port numbers: "named" says what the start is
    // given, "listensOn" which of the three ports must win. The numbers are drawn afresh in the
    // test.
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("listensOn");
    QTest::newRow("nothing names one") << QString() << QStringLiteral("default");
    QTest::newRow("config.xml names one") << QStringLiteral("config.xml") << QStringLiteral("config.xml");
    QTest::newRow("config.xml names none") << QStringLiteral("config.xml without a port") << QStringLiteral("default");
    QTest::newRow("the command names one") << QStringLiteral("--port") << QStringLiteral("--port");
}

void TestStandin::theDefaultPortServesWhereNothingNamesOne()
{
    QFETCH(QString, named);
    QFETCH(QString, listensOn);
    QMap<QString, quint16> ports;
    for (const QString& source : {QStringLiteral("default"), QStringLiteral("config.xml"), QStringLiteral("--port")})
        ports.insert(source, TestPorts::Take());
    // Below the range of ports the kernel hands to connections, and each its own.
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    // The file holds two numbers, the first and last port for outgoing connections. With "32768
    // 60999" the first field gives 32768, and each port must lie below it. Were the text
    // unreadable, toInt would give 0 and the check below would fail rather than pass unnoticed.
    QVERIFY(range.open(QIODevice::ReadOnly));
    const int localFirst = range.readAll().simplified().split(' ').value(0).toInt();
    for (const quint16 port : std::as_const(ports))
        QVERIFY2(port > 0 && port < localFirst, qPrintable(QString::number(port)));
    // A set drops duplicates, so a size of 3 proves the ports differ. With two equal ports the
    // test could not tell which source the daemon had followed.
    QCOMPARE(QSet<quint16>(ports.cbegin(), ports.cend()).size(), 3);

    QTemporaryDir home;
    const QString config = QDir(home.path()).filePath(QStringLiteral("config.xml"));
    QStringList arguments{QStringLiteral("-home"), home.path()};
    // The prefix matches both rows that need a file, "config.xml" and "config.xml without a port".
    // The exact comparison after it then decides whether the gui element gets an address or stays
    // empty.
    if (named.startsWith(QLatin1String("config.xml"))) {
        const QByteArray address = named == QLatin1String("config.xml")
                                       ? "<address>127.0.0.1:" + QByteArray::number(ports.value(QStringLiteral("config.xml"))) + "</address>"
                                       : QByteArray();
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<configuration version=\"37\"><gui enabled=\"true\">" + address + "</gui></configuration>\n");
    } else if (named == QLatin1String("--port")) {
        arguments << QStringLiteral("--port") << QString::number(ports.value(QStringLiteral("--port")));
    }
    // The line the daemon must print for the winning port. In the row "the command names one" this
    // is the port behind "--port", although the environment names the default port at the same
    // time.
    const QByteArray ready = "READY http://127.0.0.1:" + QByteArray::number(ports.value(listensOn));
    for (int start = 0; start < 2; ++start) {
        QProcess process;
        // setProcessEnvironment replaces the whole environment of the child, so the variable is
        // added to a copy of the current one. Otherwise the program would start without PATH and
        // the like.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TAVRIND_DEFAULT_PORT"), QString::number(ports.value(QStringLiteral("default"))));
        process.setProcessEnvironment(environment);
        process.start(mDaemon->program(), arguments);
        QByteArray output;
        // Each read empties the process's buffer, so the pieces are gathered in output, as READY
        // may arrive split over two reads. The wait also ends when the process has stopped, so a
        // failed start does not use up the 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT((output += process.readAllStandardOutput()).contains("READY")
                                     || process.state() == QProcess::NotRunning,
                                 30000);
        process.terminate();
        // The process must be gone before the next round, which starts on the same home and the
        // same port.
        QVERIFY(process.waitForFinished(10000));
        QVERIFY2(output.contains(ready), output.constData());
        // Started again, it listens where it did: config.xml names the port now.
        QVERIFY(TestFiles::Read(config).contains("127.0.0.1:" + QByteArray::number(ports.value(listensOn))));
    }
}

void TestStandin::keyCheck_data()
{
    // With an empty headerName no key header is sent at all, and rightKey then has no meaning.
    // Header names are tried in several letter cases, because HTTP does not distinguish them.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("headerName");
    QTest::addColumn<bool>("rightKey");
    QTest::addColumn<int>("status");

    QTest::newRow("no key") << "/rest/system/status" << QByteArray() << false << 403;
    QTest::newRow("wrong key") << "/rest/system/status" << QByteArray("X-API-Key") << false << 403;
    QTest::newRow("key, lower-case header") << "/rest/system/status" << QByteArray("x-api-key") << true << 200;
    QTest::newRow("key, upper-case header") << "/rest/system/status" << QByteArray("X-API-KEY") << true << 200;
    QTest::newRow("events without key") << "/rest/events" << QByteArray() << false << 403;
    QTest::newRow("config without key") << "/rest/system/config" << QByteArray() << false << 403;
    // The last two rows differ only in the key. Without it even an unknown path answers 403, so
    // the key is checked before the route and a caller without a key cannot find out which routes
    // exist.
    QTest::newRow("unknown route with key") << "/rest/no/such/thing" << QByteArray("X-API-Key") << true << 404;
    QTest::newRow("unknown route without key") << "/rest/no/such/thing" << QByteArray() << false << 403;
}

// Sends one GET with exactly the headers the row asks for. It uses sendRaw and not get, because
// the row decides the header's name and whether the key in it is right.
void TestStandin::keyCheck()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, headerName);
    QFETCH(bool, rightKey);
    QFETCH(int, status);

    QList<QPair<QByteArray, QByteArray>> headers;
    if (!headerName.isEmpty())
        headers.append({headerName, rightKey ? mDaemon->apiKey().toUtf8() : QByteArray("not-the-key")});
    QNetworkReply* reply = mDaemon->sendRaw("GET", path, headers);
    // The spy is attached before control returns to the event loop, where the reply is worked on,
    // so the signal cannot be missed however quickly the daemon answers.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(HangGuard::Ms()));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    // The refusal is plain text and not JSON, so a client must look at the status before it parses
    // a body. startsWith leaves room for a character set behind the type.
    if (status == 403)
        QVERIFY(reply->header(QNetworkRequest::ContentTypeHeader).toString().startsWith(QLatin1String("text/plain")));
    reply->deleteLater();
}

// Any local user can reach the daemon's port: the key goes only for a token that the sign-in
// service issued for this device.
void TestStandin::authHandsOutTheKeyOnlyForAnIssuedToken_data()
{
    // "shape" picks how the test bends a token that was really issued. The wanted statuses show
    // the rule: a token belongs to the first device that uses it, which may use it again, while
    // another device is refused.
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("status");
    QTest::newRow("issued by the sign-in") << "issued" << 200;
    QTest::newRow("issued, asked again by the same device") << "issued twice" << 200;
    QTest::newRow("made up") << "made up" << 403;
    QTest::newRow("issued one with a character more") << "longer" << 403;
    QTest::newRow("issued, already taken by another device") << "other device" << 403;
    QTest::newRow("empty") << "empty" << 403;
}

// Signs in at a local service for a valid token, changes the token or its history as the row says,
// and then makes one request at mDaemon whose answer is judged. The row "issued" matches no branch
// and leaves the token as it is.
void TestStandin::authHandsOutTheKeyOnlyForAnIssuedToken()
{
    QFETCH(QString, shape);
    QFETCH(int, status);
    const auto auth = [](StandinDaemon& daemon, const QString& token) {
        return daemon.post(QStringLiteral("/rest/auth"), QJsonDocument(QJsonObject{{"token", token}}).toJson(), false);
    };
    // Lives to the end of the test, since the daemons ask this service about the token during each
    // request below.
    StandinServices services;
    QVERIFY2(services.start(), qPrintable(services.errorString()));
    // mDaemon is already running here, while the second daemon further down is told its service
    // before its start. The call has to work in both orders.
    QVERIFY(mDaemon->setSignInService(services.baseUrl()));
    QString token = services.signIn();
    QVERIFY(!token.isEmpty());
    if (shape == "made up")
        token = QStringLiteral("anything");
    else if (shape == "longer")
        token += QLatin1Char('x');
    else if (shape == "empty")
        token.clear();
    else if (shape == "issued twice")
        QCOMPARE(auth(*mDaemon, token).status, 200);
    else if (shape == "other device") {
        // A second daemon with an identity of its own uses the token first. It is gone after this
        // block, but the service must still remember which device took the token, so mDaemon's
        // later request ends in 403.
        StandinDaemon other;
        QVERIFY(other.setSignInService(services.baseUrl()));
        QVERIFY2(other.start(), qPrintable(other.errorString()));
        QCOMPARE(auth(other, token).status, 200);
    }

    const auto answer = auth(*mDaemon, token);
    QCOMPARE(answer.status, status);
    if (status == 200) {
        QCOMPARE(answer.json().object().value(QStringLiteral("apiKey")).toString(), mDaemon->apiKey());
        QCOMPARE(answer.json().object().value(QStringLiteral("success")).toBool(), true);
    } else {
        // Checked on the raw body, so the key would be found wherever in a refusal it appeared,
        // also outside a JSON member.
        QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));
    }
}

void TestStandin::authWithoutAServiceToAskHandsOutNothing()
{
    // No service named: nothing can vouch for a token.
    const QByteArray token = R"({"token":"device-token-1"})";
    // init names no sign-in service, so the daemon is still without one here. The refusal is a
    // final 403, unlike the 502 further down, which invites another attempt.
    auto answer = mDaemon->post(QStringLiteral("/rest/auth"), token, false);
    QCOMPARE(answer.status, 403);
    QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));

    // A service that does not answer: the token cannot be checked, and the user is told to try again.
    const quint16 port = TestPorts::Take();
    QVERIFY(mDaemon->setSignInService(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port))));
    answer = mDaemon->post(QStringLiteral("/rest/auth"), token, false);
    QCOMPARE(answer.status, 502);
    QVERIFY(!answer.body.contains(mDaemon->apiKey().toUtf8()));

    // The unreachable service is still set, yet the answers are 400 and 405 and not 502: the
    // method and the body are judged before the service is asked.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/auth"), "not json", false).status, 400);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/auth"), false).status, 405);
}

// Takes one configuration through its stages: a post that applies at once, the stored JSON, the
// file and its permissions, the events, a post that needs a restart, and posts that are refused.
// Each stage builds on the one before, so their order matters.
void TestStandin::configPostIsStoredAndChecked()
{
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    for (const char* key : {"version", "folders", "devices", "gui", "options", "ignoredDevices", "ignoredFolders"})
        QVERIFY2(config.contains(QLatin1String(key)), key);
    const QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    QCOMPARE(devices.size(), 1);
    QCOMPARE(devices.at(0).toObject().value(QStringLiteral("deviceID")).toString(), mDaemon->myID());
    // Eight groups of seven characters with seven dashes between them: 56 + 7 = 63.
    QCOMPARE(mDaemon->myID().size(), 63);

    // The ID is put into canonical form before posting, because the daemon keeps that form and the
    // search in the file below compares the text as it stands.
    const QString peer = tavrin::CanonicalDeviceID(QStringLiteral("AAAAAAA-BBBBBBX-CCCCCCC-DDDDDDR-EEEEEEE-FFFFFFL-GGGGGGG-HHHHHHF"));
    // A copy of the served list with the peer added behind it. The daemon's own entry stays in, so
    // two devices are expected back.
    QJsonArray newDevices = devices;
    newDevices.append(QJsonObject{{QStringLiteral("deviceID"), peer},
                                  {QStringLiteral("name"), QStringLiteral("Laptop <b>")},
                                  {QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")}},
                                  {QStringLiteral("paused"), false}});
    config.insert(QStringLiteral("devices"), newDevices);
    config.insert(QStringLiteral("folders"),
                  QJsonArray{QJsonObject{{QStringLiteral("id"), QStringLiteral("abcde-12345")},
                                         {QStringLiteral("label"), QStringLiteral("Photos & more")},
                                         {QStringLiteral("path"), mDaemon->homePath() + QStringLiteral("/Photos")},
                                         {QStringLiteral("type"), QStringLiteral("sendreceive")},
                                         {QStringLiteral("rescanIntervalS"), 3600},
                                         {QStringLiteral("paused"), false},
                                         {QStringLiteral("minDiskFree"), QJsonObject{{QStringLiteral("unit"), QStringLiteral("%")},
                                                                                    {QStringLiteral("value"), 1}}},
                                         {QStringLiteral("versioning"), QJsonObject{{QStringLiteral("type"), QStringLiteral("simple")},
                                                                                   {QStringLiteral("params"), QJsonObject{{QStringLiteral("keep"), QStringLiteral("5")}}}}},
                                         {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer},
                                                                                           {QStringLiteral("introducedBy"), QString()}}}}}});
    // Taken before the post, so that the later request for events since this number returns what
    // the post caused and nothing older.
    const qint64 before = mDaemon->state().value(QStringLiteral("lastEventID")).toInteger();
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    // Folders and devices alone apply at once; the daemon stays in sync.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
    const QJsonObject stored = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    // Stored as posted, with the members a post leaves out at their defaults.
    const QJsonObject storedFolder = stored.value(QStringLiteral("folders")).toArray().at(0).toObject();
    const QJsonObject postedFolder = config.value(QStringLiteral("folders")).toArray().at(0).toObject();
    // Each posted member must come back with an equal value. The two nested ones are skipped,
    // since the daemon may complete them: versioning, for one, comes back with a cleanupIntervalS
    // that was not posted, as unmodelledMembersAreServedAndKept shows.
    for (auto it = postedFolder.begin(); it != postedFolder.end(); ++it)
        if (it.key() != QLatin1String("devices") && it.key() != QLatin1String("versioning"))
            QVERIFY2(storedFolder.value(it.key()) == it.value(), qPrintable(it.key()));
    // fsWatcherEnabled was not in the post, so the true seen here is the daemon's default.
    QCOMPARE(storedFolder.value(QStringLiteral("fsWatcherEnabled")), QJsonValue(true));
    QCOMPARE(stored.value(QStringLiteral("devices")).toArray().size(), 2);
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The label was posted with a bare ampersand and must stand escaped in the attribute. Written
    // as it came, it would make the file malformed XML and the next start would fail.
    QVERIFY(xml.contains("<folder id=\"abcde-12345\" label=\"Photos &amp; more\""));
    QVERIFY(xml.contains(peer.toUtf8()));
    // The file with the key, and the identity, are the owner's alone, also after a rewrite.
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // permissions() also reports what the current user may do, in separate flags. The mask drops
    // these and leaves the nine owner, group and other bits, so the comparison means exactly mode
    // 0600.
    const auto mask = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                      | QFileDevice::WriteOther | QFileDevice::ExeOther;
    QCOMPARE(QFileInfo(mDaemon->configPath()).permissions() & mask, ownerOnly);
    QCOMPARE(QFileInfo(QDir(mDaemon->homePath()).filePath(QStringLiteral("device-id"))).permissions() & mask, ownerOnly);

    // A timeout of 0 asks for the events that are already there, without waiting for new ones.
    const QJsonArray saved = mDaemon->events(QStringLiteral("?since=%1&timeout=0").arg(before));
    QVERIFY(!saved.isEmpty());
    // ConfigSaved must be the very first event after the post, while the FolderSummary looked for
    // below may stand at any place in the list.
    QCOMPARE(saved.at(0).toObject().value(QStringLiteral("type")).toString(), QStringLiteral("ConfigSaved"));
    // It carries the whole configuration, the key included, as a real daemon's does.
    const QJsonObject savedConfig = saved.at(0).toObject().value(QStringLiteral("data")).toObject();
    QCOMPARE(savedConfig.value(QStringLiteral("folders")), stored.value(QStringLiteral("folders")));
    QCOMPARE(savedConfig.value(QStringLiteral("gui")).toObject().value(QStringLiteral("apiKey")).toString(), mDaemon->apiKey());
    bool summary = false;
    for (const auto& e : saved)
        summary = summary || e.toObject().value(QStringLiteral("type")).toString() == QLatin1String("FolderSummary");
    QVERIFY(summary);

    // A change of the options needs a restart.
    QJsonObject options = stored.value(QStringLiteral("options")).toObject();
    options.insert(QStringLiteral("maxRecvKbps"), 500);
    // Starts from the stored configuration, so the options are the one thing that differs. Only
    // then does the false below show that an options change by itself asks for a restart.
    QJsonObject changed = stored;
    changed.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(changed).toJson()).status, 200);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), false);

    // Malformed posts are refused and change nothing.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), "{\"folders\": 3}").status, 400);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), "{not json").status, 400);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), R"({"folders":[{"label":"no id"}]})").status, 400);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("options"))
                 .toObject().value(QStringLiteral("maxRecvKbps")).toInt(), 500);
}

// As the daemon's own integers: the largest rate goes to config.xml and comes back digit for digit.
void TestStandin::wholeNumbersKeepAll64Bits()
{
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    // The largest signed 64-bit number, 2^63 - 1. A double has 53 bits of precision and would turn
    // 9223372036854775807 into 9223372036854775808, so any detour through one shows in the last
    // digit.
    options.insert(QStringLiteral("maxSendKbps"), std::numeric_limits<qint64>::max());
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("<maxSendKbps>9223372036854775807</maxSendKbps>"));
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    // The post only asks for the restart. Without this wait the next request could reach the
    // daemon while it is going down or not yet listening.
    QVERIFY(mDaemon->waitForRestart());
    const QJsonValue back = mDaemon->get(QStringLiteral("/rest/system/config")).json().object()
                                .value(QStringLiteral("options")).toObject().value(QStringLiteral("maxSendKbps"));
    QCOMPARE(back.toInteger(), std::numeric_limits<qint64>::max());
}

// Changes the file behind a running daemon's back and shows that the configuration in memory
// counts until a restart, when the file takes over.
void TestStandin::configEditedOnDiskAppliesAtRestart()
{
    // What the partner set-up does: insert a device and a folder as the first entries of the file.
    QFile file(mDaemon->configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray xml = file.readAll();
    file.close();
    const QByteArray partner = tavrin::CanonicalDeviceID(QStringLiteral("ZZZZZZZ-YYYYYYI-XXXXXXX-WWWWWWO-VVVVVVV-UUUUUUU-TTTTTTT-SSSSSS2")).toLatin1();
    const QByteArray insert =
        " <folder id=\"gw-1\" label=\"user@example.com\" path=\"/tmp/x\" type=\"readwrite\" rescanIntervalS=\"60\" "
        "ignorePerms=\"false\" autoNormalize=\"true\">\n"
        "        <device id=\"" + partner + "\" introducedBy=\"\"></device>\n"
        "        <device id=\"" + mDaemon->myID().toUtf8() + "\" introducedBy=\"\"></device>\n"
        "        <filesystemType>basic</filesystemType>\n"
        "        <minDiskFree unit=\"%\">5</minDiskFree>\n"
        "        <versioning></versioning>\n"
        "        <copiers>0</copiers>\n"
        "        <order>random</order>\n"
        "        <maxConflicts>-1</maxConflicts>\n"
        "        <paused>false</paused>\n"
        "    </folder>\n"
        "<device id=\"" + partner + "\" name=\"GlintWerk\" compression=\"metadata\" introducer=\"false\" "
        "skipIntroductionRemovals=\"false\" introducedBy=\"\">\n"
        "        <address>dynamic</address>\n"
        "        <paused>false</paused>\n"
        "    </device>\n";
    // Finds the place just behind the opening tag of the root. Searching from the tag's own start
    // skips the closing bracket of an XML declaration before it. A tag of 28 characters at offset
    // 0 has its bracket at 27, which gives 28.
    const int at = xml.indexOf('>', xml.indexOf("<configuration")) + 1;
    xml.insert(at, "\n" + insert);
    // From here to the restart no configuration may be posted: a post writes config.xml from
    // memory and would wipe out this edit.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml);
    file.close();

    // Not before a restart...
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).json().object().value(QStringLiteral("folders")).toArray().size(), 0);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    // ...but after it.
    const auto answer = mDaemon->get(QStringLiteral("/rest/system/config"));
    // The daemon's output goes into the failure message, because a file it could not load would
    // show up first as a failed request here.
    QVERIFY2(answer.status == 200, qPrintable(QString::number(answer.status) + mDaemon->output()));
    const QJsonObject config = answer.json().object();
    // The inserted folder is the only one, as the daemon had none before the edit.
    const QJsonObject folder = config.value(QStringLiteral("folders")).toArray().at(0).toObject();
    QCOMPARE(folder.value(QStringLiteral("id")).toString(), QStringLiteral("gw-1"));
    QCOMPARE(folder.value(QStringLiteral("label")).toString(), QStringLiteral("user@example.com"));
    QCOMPARE(folder.value(QStringLiteral("rescanIntervalS")).toInt(), 60);
    QCOMPARE(folder.value(QStringLiteral("maxConflicts")).toInt(), -1);
    QCOMPARE(folder.value(QStringLiteral("order")).toString(), QStringLiteral("random"));
    QCOMPARE(folder.value(QStringLiteral("minDiskFree")).toObject().value(QStringLiteral("value")).toInt(), 5);
    QCOMPARE(folder.value(QStringLiteral("devices")).toArray().size(), 2);
    // The partner is looked up by ID, not by position. The flag is needed because the checks
    // inside the loop would simply not run if the partner were missing.
    bool partnerListed = false;
    for (const auto& d : config.value(QStringLiteral("devices")).toArray()) {
        const QJsonObject device = d.toObject();
        if (device.value(QStringLiteral("deviceID")).toString() == QString::fromLatin1(partner)) {
            partnerListed = true;
            QCOMPARE(device.value(QStringLiteral("name")).toString(), QStringLiteral("GlintWerk"));
            QCOMPARE(device.value(QStringLiteral("addresses")).toArray(), QJsonArray{QStringLiteral("dynamic")});
            // The default of true makes a missing member fail, so only a false that was really
            // served passes.
            QCOMPARE(device.value(QStringLiteral("introducer")).toBool(true), false);
        }
    }
    QVERIFY(partnerListed);
    // Our own identity survives the edit.
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/status")).json().object().value(QStringLiteral("myID")).toString(),
             mDaemon->myID());
}

// An empty list leaves nothing in config.xml; read again at the next start it is still there,
// empty, so a client that posts it back as it has it changes no option and causes no restart.
void TestStandin::emptyListsAreKeptOverARestart_data()
{
    // "key" names a list among the options. The first two rows post a list that was empty anyway,
    // and the third clears one that had entries.
    QTest::addColumn<QString>("key");
    QTest::newRow("empty from the start") << QStringLiteral("alwaysLocalNets");
    QTest::newRow("another empty from the start") << QStringLiteral("unackedNotificationIDs");
    QTest::newRow("emptied by a post") << QStringLiteral("listenAddresses");
}

void TestStandin::emptyListsAreKeptOverARestart()
{
    QFETCH(QString, key);
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    options.insert(key, QJsonArray{});
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);
    // A full stop and start, not the restart request: the new process has nothing but config.xml
    // to rebuild the options from.
    mDaemon->stop();
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));

    const QJsonObject read = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    const QJsonObject readOptions = read.value(QStringLiteral("options")).toObject();
    // Tested before the value, so that a list that disappeared is reported by name. An absent
    // member reads as undefined, which is not equal to an empty array.
    QVERIFY2(readOptions.contains(key), qPrintable(key + QStringLiteral(" is gone")));
    QCOMPARE(readOptions.value(key), QJsonValue(QJsonArray{}));
    // The configuration posted back by a client that always sends its lists, as a folder's pause
    // does: no restart needed.
    QJsonObject clients = readOptions;
    clients.insert(key, QJsonArray{});
    QJsonObject posted = read;
    posted.insert(QStringLiteral("options"), clients);
    // The start above cleared any restart the first post had asked for, so the daemon is in sync
    // before this post. A false afterwards would mean that it took the returned empty list for a
    // change.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(posted).toJson()).status, 200);
    QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config/insync")).json().object()
                 .value(QStringLiteral("configInSync")).toBool(), true);
}

void TestStandin::handWrittenConfigIsCompleted()
{
    // A file with a listener address only, as provisioning tests write it: the port is used,
    // the key and this device are added, the rest is kept.
    mDaemon.reset();
    const quint16 port = TestPorts::Take();
    StandinDaemon daemon;
    // The file has to be in place before start(), which reads it. It names neither a key nor a
    // device and also holds an element the daemon does not use itself.
    daemon.setConfigXml("<configuration version=\"30\">\n"
                        "    <gui enabled=\"true\" tls=\"false\"><address>127.0.0.1:" + QByteArray::number(port) +
                        "</address></gui>\n"
                        "    <remoteIgnoredDevice id=\"X\"></remoteIgnoredDevice>\n"
                        "</configuration>\n");
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QCOMPARE(daemon.port(), port);
    QCOMPARE(daemon.apiKey().size(), 32);
    const QJsonObject config = daemon.get(QStringLiteral("/rest/system/config")).json().object();
    // The version stays at the 30 of the file and is not raised to a newer one.
    QCOMPARE(config.value(QStringLiteral("version")).toInt(), 30);
    // The file listed no device, so the first entry can only be the one the daemon added for
    // itself.
    QCOMPARE(config.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("deviceID")).toString(),
             daemon.myID());
    // The listener's settings are served whole, as a daemon serves them: a client that posts back
    // every member it knows changes nothing there (a change would ask for a restart).
    const QJsonObject gui = config.value(QStringLiteral("gui")).toObject();
    for (const char* key : {"enabled", "useTLS", "user", "password", "theme", "insecureAdminAccess", "debugging",
                            "insecureSkipHostcheck"})
        QVERIFY2(gui.contains(QLatin1String(key)), key);
    QCOMPARE(gui.value(QStringLiteral("theme")).toString(), QStringLiteral("default"));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray xml = file.readAll();
    // The new key must also be in the file, because the application reads it from there to be let
    // in.
    QVERIFY(xml.contains("<apikey>" + daemon.apiKey().toUtf8() + "</apikey>"));
    QVERIFY(xml.contains("remoteIgnoredDevice"));
}

// Like any daemon, the stand-in writes its config.xml whole or not at all: on a full disk a
// configuration post fails and the file stays as it was. Needs a small file system, mounted here
// (as root); where that is not permitted the writer's own test covers the full disk.
void TestStandin::aFullDiskKeepsConfigXml()
{
    mDaemon.reset();
    QTemporaryDir disk;
    // execute() returns the exit code of mount, or a negative number if the program could not be
    // run. Anything but 0 means there is no small disk, and the test is skipped rather than
    // failed.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=256k"), QStringLiteral("tmpfs"), disk.path()})
        != 0)
        QSKIP("No small file system can be mounted here");
    // Runs on each way out, failed checks included. The daemon goes first, since files it holds
    // open there would keep the file system busy. The guard is declared after disk and before the
    // two QFile objects, so they are closed before the unmount and the directory is removed after
    // it.
    const auto unmount = qScopeGuard([&] {
        mDaemon.reset();
        QProcess::execute(QStringLiteral("umount"), {disk.path()});
    });
    mDaemon = std::make_unique<StandinDaemon>();
    // The home must be set before the start, so that the daemon's files lie on the small disk from
    // the beginning.
    mDaemon->setHomePath(disk.path() + QStringLiteral("/home"));
    QVERIFY2(mDaemon->start(), qPrintable(mDaemon->errorString()));
    const QString path = mDaemon->homePath() + QStringLiteral("/config.xml");
    QFile config(path);
    QVERIFY(config.open(QIODevice::ReadOnly));
    const QByteArray before = config.readAll();
    config.close();
    QVERIFY(!before.isEmpty());

    QFile ballast(disk.path() + QStringLiteral("/ballast"));
    QVERIFY(ballast.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    // QFile buffers, so write() can succeed although nothing reached the disk. The flush after
    // each block brings the error out, and the loop ends at the first block that no longer fits.
    while (ballast.write(block) == block.size() && ballast.flush()) {
    }
    // Gives back two blocks of 4096 bytes. With 8192 bytes free a write can begin and then run out
    // of room part way, which is the harder case for a writer that must leave the old file whole.
    ballast.resize(ballast.size() - 8192);
    ballast.close();

    QJsonObject posted = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonObject options = posted.value(QStringLiteral("options")).toObject();
    // One address of 20000 letters makes the new file larger than the 8192 free bytes, so it
    // cannot fit.
    options.insert(QStringLiteral("listenAddresses"), QJsonArray{QString(20000, QLatin1Char('a'))});
    posted.insert(QStringLiteral("options"), options);
    // Which error status comes back is left open. What counts is that the post is not reported as
    // done.
    QVERIFY(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(posted).toJson()).status != 200);
    QVERIFY(config.open(QIODevice::ReadOnly));
    QCOMPARE(config.readAll(), before);
    // Hidden files are listed too, and the filter keeps each name that contains "config.xml". A
    // partly written temporary file left beside the real one would therefore show up as a second
    // entry.
    QCOMPARE(QDir(mDaemon->homePath()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("config.xml")),
             QStringList{QStringLiteral("config.xml")});
}

void TestStandin::brokenConfigStopsTheStartAndIsKept()
{
    mDaemon.reset();
    StandinDaemon daemon;
    // The address element is never closed, so this is not well-formed XML, whatever the values in
    // it mean.
    const QByteArray broken = "<configuration><gui><address>127.0.0.1:1</gui>";
    daemon.setConfigXml(broken);
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(QLatin1String("cannot load")), qPrintable(daemon.errorString()));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The bytes must be the same as before: the daemon may not replace a file it cannot read with
    // a fresh default one, which would lose what the user wrote.
    QCOMPARE(file.readAll(), broken);
}

// A restart takes config.xml in as a start does: one it cannot load ends the daemon, with the
// reason on its standard error, as a real daemon that starts afresh ends (never kept running on
// the configuration it had).
void TestStandin::brokenConfigEndsARestartAsAStart()
{
    mDaemon.reset();
    StandinDaemon daemon;
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QFile file(daemon.configPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    // Half of a good file has no closing root tag. Unlike a file with a wrong value, it can be
    // recognised only by reading to its end.
    const QByteArray broken = whole.left(whole.size() / 2);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(broken), broken.size());
    file.close();
    // The request itself still succeeds, as the file is read only after the answer. The failure
    // shows in the exit below.
    QCOMPARE(daemon.post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(daemon.waitForExit(10000));
    QCOMPARE(daemon.exitCode(), 1);
    // The output is raw bytes, so the path is converted the way Qt encodes file names before it is
    // searched for.
    QVERIFY2(daemon.output().contains("cannot load " + QFile::encodeName(daemon.configPath())), daemon.output().constData());
    // The wording is that of Qt's XML stream reader for input that stops too early. The reason is
    // passed on, not just the fact that loading failed.
    QVERIFY2(daemon.output().contains("Premature end of document"), daemon.output().constData());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
}

// The stand-in listens where the application looks for it and takes the key the application
// reads from config.xml ($PORT: a port of the test's own): of several keys in the root's gui
// elements the last, inside one element as between them; a key with blanks around it; an address
// with an element inside.
void TestStandin::theListenerIsReadAsTheApplicationReadsIt_data()
{
    // "gui" is the XML placed inside the root, and "key" is the key both readers must take from
    // it.
    QTest::addColumn<QByteArray>("gui");
    QTest::addColumn<QString>("key");
    QTest::newRow("two keys in one gui") << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey>"
                                                       "<apikey>second-key</apikey></gui>")
                                         << "second-key";
    QTest::newRow("a key in each of two") << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui>"
                                                        "<gui><apikey>second-key</apikey></gui>")
                                          << "second-key";
    QTest::newRow("a key in the first of two only")
        << QByteArray("<gui><apikey>first-key</apikey></gui><gui><address>127.0.0.1:$PORT</address></gui>") << "first-key";
    // Elements go by their local name in exact case, as the daemon reads its file.
    QTest::newRow("a later gui in other letter case is none")
        << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui><GUI><apikey>upper-key</apikey></GUI>")
        << "first-key";
    // The prefix x is not declared anywhere in this document. The file must load all the same, and
    // the element counts as a gui by its local name.
    QTest::newRow("a later prefixed gui is one")
        << QByteArray("<gui><address>127.0.0.1:$PORT</address><apikey>first-key</apikey></gui>"
                      "<x:gui><apikey>prefixed-key</apikey></x:gui>")
        << "prefixed-key";
    QTest::newRow("blanks around the key")
        << QByteArray("<gui><address> 127.0.0.1:$PORT\n</address><apikey>\n    spaced-key  \n</apikey></gui>") << "spaced-key";
    // Only the text before the inner element belongs to the address. If "more" were joined to it,
    // the port would no longer be a number.
    QTest::newRow("an element inside the address")
        << QByteArray("<gui><address>127.0.0.1:$PORT<b>more</b></address><apikey>key</apikey></gui>") << "key";
}

// Gives the same bytes to the application's reader and to a daemon, and compares both with the
// row. If the two drifted apart, the application would look at the wrong port or send the wrong
// key.
void TestStandin::theListenerIsReadAsTheApplicationReadsIt()
{
    QFETCH(QByteArray, gui);
    QFETCH(QString, key);
    mDaemon.reset();
    StandinDaemon daemon;
    const quint16 port = TestPorts::Take();
    // replace() changes this row's own copy and returns it, so the table keeps its placeholder and
    // the port is new in each run.
    const QByteArray xml = "<configuration version=\"37\">\n" + gui.replace("$PORT", QByteArray::number(port)) + "\n</configuration>\n";
    const tavrin::ConfigXmlListener application = tavrin::ConfigXmlListenerOf(xml);
    QCOMPARE(application.apiKey, key);
    QCOMPARE(application.Port(), qint64(port));
    daemon.setConfigXml(xml);
    QVERIFY2(daemon.start(), qPrintable(daemon.errorString()));
    QCOMPARE(daemon.port(), port);
    QCOMPARE(daemon.apiKey(), key);
    // A route that needs the key, so a 200 shows that the running daemon accepts the key and not
    // merely that it stands in the file.
    QCOMPARE(daemon.get(QStringLiteral("/rest/system/status")).status, 200);
}

void TestStandin::unmodelledMembersAreServedAndKept()
{
    // A fresh daemon carries members the application does not model, at every level.
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QVERIFY(config.value(QStringLiteral("defaults")).isObject());
    QVERIFY(config.value(QStringLiteral("remoteIgnoredDevices")).isArray());
    // Compared as QJsonValue and not through toBool(): a missing member would also read as false
    // there, while here undefined differs from false.
    QCOMPARE(config.value(QStringLiteral("gui")).toObject().value(QStringLiteral("sendBasicAuthPrompt")), QJsonValue(false));
    QCOMPARE(config.value(QStringLiteral("options")).toObject().value(QStringLiteral("maxFolderConcurrency")), QJsonValue(0));
    QCOMPARE(config.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("autoAcceptFolders")),
             QJsonValue(false));

    // What is posted is kept, a restart (which reads config.xml again) included; what a post
    // leaves out returns to its default.
    const QString peer = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), peer}, {QStringLiteral("name"), QStringLiteral("P")},
                               {QStringLiteral("autoAcceptFolders"), true}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("path"), mDaemon->homePath() + QStringLiteral("/f1")},
        {QStringLiteral("fsWatcherEnabled"), false},
        {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer},
                                                           {QStringLiteral("encryptionPassword"), QStringLiteral("pw")}}}},
        {QStringLiteral("versioning"), QJsonObject{{QStringLiteral("type"), QStringLiteral("simple")},
                                                   {QStringLiteral("params"), QJsonObject{{QStringLiteral("keep"), QStringLiteral("3")},
                                                                                          {QStringLiteral("custom"), QStringLiteral("c")}}},
                                                   {QStringLiteral("fsType"), QStringLiteral("fake")}}}}});
    // Posted with a single member and later compared whole, so the daemon must keep defaults as
    // given and not fill it up the way it fills up a folder.
    config.insert(QStringLiteral("defaults"), QJsonObject{{QStringLiteral("folder"), QJsonObject{{QStringLiteral("fsWatcherEnabled"), false}}}});
    config.insert(QStringLiteral("remoteIgnoredDevices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), peer}}});
    QJsonObject gui = config.value(QStringLiteral("gui")).toObject();
    gui.insert(QStringLiteral("sendBasicAuthPrompt"), true);
    config.insert(QStringLiteral("gui"), gui);
    QJsonObject options = config.value(QStringLiteral("options")).toObject();
    // Removed from the post, so the 0 expected below has to be put back by the daemon.
    options.remove(QStringLiteral("maxFolderConcurrency"));
    options.insert(QStringLiteral("announceLANAddresses"), false);
    config.insert(QStringLiteral("options"), options);
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    // The same checks run twice. The first round sees the configuration as the post left it, the
    // second as read back from config.xml, where a member the file cannot hold would be lost.
    for (int round = 0; round < 2; ++round) {
        const QJsonObject stored = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
        const QString when = round == 0 ? QStringLiteral("after the post") : QStringLiteral("after a restart");
        QVERIFY2(stored.value(QStringLiteral("defaults")) == config.value(QStringLiteral("defaults")), qPrintable(when));
        QVERIFY2(stored.value(QStringLiteral("remoteIgnoredDevices")) == config.value(QStringLiteral("remoteIgnoredDevices")),
                 qPrintable(when));
        const QJsonObject folder = stored.value(QStringLiteral("folders")).toArray().at(0).toObject();
        QCOMPARE(folder.value(QStringLiteral("fsWatcherEnabled")), QJsonValue(false));
        // Neither this nor cleanupIntervalS below was posted. Both show that defaults are filled
        // in next to posted values, in the folder and one level deeper in its versioning.
        QCOMPARE(folder.value(QStringLiteral("fsWatcherDelayS")), QJsonValue(10));
        QCOMPARE(folder.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("encryptionPassword")),
                 QJsonValue(QStringLiteral("pw")));
        const QJsonObject versioning = folder.value(QStringLiteral("versioning")).toObject();
        QCOMPARE(versioning.value(QStringLiteral("fsType")), QJsonValue(QStringLiteral("fake")));
        QCOMPARE(versioning.value(QStringLiteral("cleanupIntervalS")), QJsonValue(3600));
        QCOMPARE(versioning.value(QStringLiteral("params")).toObject().value(QStringLiteral("custom")), QJsonValue(QStringLiteral("c")));
        QCOMPARE(stored.value(QStringLiteral("gui")).toObject().value(QStringLiteral("sendBasicAuthPrompt")), QJsonValue(true));
        const QJsonObject storedOptions = stored.value(QStringLiteral("options")).toObject();
        QCOMPARE(storedOptions.value(QStringLiteral("maxFolderConcurrency")), QJsonValue(0));
        QCOMPARE(storedOptions.value(QStringLiteral("announceLANAddresses")), QJsonValue(false));
        // The peer was appended behind the daemon's own entry, so index 1 also checks that the
        // order of the devices is kept.
        QCOMPARE(stored.value(QStringLiteral("devices")).toArray().at(1).toObject().value(QStringLiteral("autoAcceptFolders")),
                 QJsonValue(true));
        // Only the first round restarts. After the second there is nothing left to compare.
        if (round == 0) {
            QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
            QVERIFY(mDaemon->waitForRestart());
        }
    }
}

// Like a daemon that decodes IDs, the stand-in keeps only their canonical form, and announces every
// save with a ConfigSaved event.
void TestStandin::deviceIDsAreKeptCanonical()
{
    // The daemon's own ID must already be canonical: converting it again changes nothing.
    QCOMPARE(tavrin::CanonicalDeviceID(mDaemon->myID()), mDaemon->myID());
    // The two spellings differ only in their last two characters, IN and AV, and stand for the
    // same device.
    const QString oldForm = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MIN");
    const QString canonical = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    QJsonObject config = mDaemon->get(QStringLiteral("/rest/system/config")).json().object();
    QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
    devices.append(QJsonObject{{QStringLiteral("deviceID"), oldForm}, {QStringLiteral("name"), QStringLiteral("studio")}});
    config.insert(QStringLiteral("devices"), devices);
    config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
        {QStringLiteral("id"), QStringLiteral("f1")}, {QStringLiteral("path"), QStringLiteral("/tmp/f1")},
        {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), oldForm}}}}}});
    // The old spelling is now in three places: the device list, a folder's devices and the ignored
    // devices.
    config.insert(QStringLiteral("ignoredDevices"), QJsonArray{oldForm});
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson()).status, 200);

    const QByteArray stored = mDaemon->get(QStringLiteral("/rest/system/config")).body;
    QVERIFY(stored.contains(canonical.toUtf8()));
    // Searching the whole body covers the three places at once. A single one left unconverted
    // would fail here.
    QVERIFY(!stored.contains(oldForm.toUtf8()));
    // Also after a restart, read back from config.xml.
    QCOMPARE(mDaemon->post(QStringLiteral("/rest/system/restart")).status, 200);
    QVERIFY(mDaemon->waitForRestart());
    QVERIFY(mDaemon->get(QStringLiteral("/rest/system/config")).body.contains(canonical.toUtf8()));
}

void TestStandin::invalidDeviceIDsAreRefused()
{
    QCOMPARE(mDaemon->myID().size(), 63);
    QString wrong = QStringLiteral("SWS65HB-WNUHDAW-DGNWCRE-IA2EVHT-OHAM2NH-BDZSVQM-KAGA7EU-FZF3MAV");
    // Index 62 is the last of the 63 characters. The ending FZF3MAV becomes FZF3MAA, so length and
    // grouping stay right and only the ID's own consistency is broken.
    wrong[62] = QLatin1Char('A');
    // Kept as raw bytes, so that "nothing changed" can be checked on the exact answer and not just
    // on a few members.
    const QByteArray before = mDaemon->get(QStringLiteral("/rest/system/config")).body;
    for (const bool inFolder : {false, true}) {
        // Each round starts again from the untouched configuration, so it holds the wrong ID in
        // one place only: first as a device, then inside a folder.
        QJsonObject config = QJsonDocument::fromJson(before).object();
        if (inFolder) {
            config.insert(QStringLiteral("folders"), QJsonArray{QJsonObject{
                {QStringLiteral("id"), QStringLiteral("f1")},
                {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("deviceID"), wrong}}}}}});
        } else {
            QJsonArray devices = config.value(QStringLiteral("devices")).toArray();
            devices.append(QJsonObject{{QStringLiteral("deviceID"), wrong}});
            config.insert(QStringLiteral("devices"), devices);
        }
        const auto reply = mDaemon->post(QStringLiteral("/rest/system/config"), QJsonDocument(config).toJson());
        QCOMPARE(reply.status, 400);
        // The answer must name the rejected ID, so that the user can find it among many.
        QVERIFY2(reply.body.contains(wrong.toUtf8()), reply.body.constData());
        QCOMPARE(mDaemon->get(QStringLiteral("/rest/system/config")).body, before);
    }

    // A config.xml naming one keeps the daemon from starting at all.
    mDaemon.reset();
    StandinDaemon daemon;
    daemon.setConfigXml("<configuration version=\"37\"><device id=\"" + wrong.toUtf8() + "\" name=\"x\"></device>"
                        "<gui enabled=\"true\"><address>127.0.0.1:0</address><apikey>k</apikey></gui></configuration>");
    QVERIFY(!daemon.start());
    QVERIFY2(daemon.errorString().contains(wrong), qPrintable(daemon.errorString()));
    // The exit code is valid only once the process has ended, so the exit is awaited before it is
    // read.
    QVERIFY(daemon.waitForExit());
    QCOMPARE(daemon.exitCode(), 1);
}

// Provides main() with a QCoreApplication: an event loop for the network and process classes, but
// no need for a display. The moc output is included below because the class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestStandin)
#include "tst_standin.moc"
