#include "support/DaemonClientTestEnv.h"
#include "support/PayloadRecorder.h"
#include "support/RogueListener.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "common/ConnectionSettings.h"
#include "common/DaemonTime.h"
#include "daemonclient/Discovery.h"
#include "daemonclient/DaemonHttp.h"
#include "daemonclient/DaemonHttpReply.h"
#include "daemonclient/Events.h"
#include "daemonclient/Status.h"

#include <QHostAddress>
#include <QScopeGuard>
#include <QtTest>

#include <limits>
#include <memory>

using tavrin::States;
using tavrin::Status;

class TestStatus : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    void poll(Status* status)
    {
        status->Check();
        QTRY_COMPARE(status->state(), States::Idle);
    }

    // Makes the daemon silent: "stopped" (its port closed) or "frozen" (its process stopped);
    // and ends that silence.
    bool makeSilent(const QString& how)
    {
        if (how == "stopped") {
            mDaemon.stop();
            return true;
        }
        return mDaemon.freeze();
    }
    bool endSilence(const QString& how)
    {
        if (how == "stopped")
            return mDaemon.start();
        return mDaemon.thaw(); // the stalled request is answered
    }

    // A request of another client's to the daemon, waited for to its end.
    std::unique_ptr<tavrin::DaemonHttpReply> Ask(const QString& path)
    {
        std::unique_ptr<tavrin::DaemonHttpReply> reply(
            tavrin::DaemonHttp::GetWithKey(QUrl(mDaemon.baseUrl().toString() + path), 5000, nullptr));
        QSignalSpy finished(reply.get(), &tavrin::DaemonHttpReply::finished);
        if (!finished.wait(10000))
            return nullptr;
        return reply;
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void publishesTheFourteenKeysAndStoresTheOwnID()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);

        QCOMPARE(observer.count(), 1);
        const QVariantMap payload = observer.last();
        const QStringList keys{"alloc", "cpuPercent", "discoveryEnabled", "discoveryErrors", "discoveryMethods",
                               "goroutines", "guiAddressOverridden", "myID", "pathSeparator", "startTime",
                               "sys", "tilde", "uptime", "urVersionMax"};
        QCOMPARE(payload.keys(), keys); // and nothing else, such as connectionServiceStatus
        QCOMPARE(payload.value("myID").toString(), mDaemon.myID());
        QCOMPARE(tavrin::mMyID, mDaemon.myID());
        QVERIFY(payload.value("startTime").toDateTime().isValid());
        QCOMPARE(payload.value("sys").metaType(), QMetaType::fromType<qint64>());
        const auto sent = mDaemon.requests("/rest/system/status");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0].header("x-api-key"), mDaemon.apiKey());
    }

    void membersMissingFromAnAnswerKeepTheirValues()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        tavrin::mMyID = "EARLIER";

        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody("{}"));
        poll(status);
        QCOMPARE(observer.count(), 1);
        QCOMPARE(observer.last().size(), 14);
        QVERIFY(!observer.last().value("discoveryErrors").isValid());
        QVERIFY(!observer.last().value("startTime").isValid());
        QCOMPARE(tavrin::mMyID, QStringLiteral("EARLIER"));

        mDaemon.script("/rest/system/status",
                       StandinDaemon::Answer::withBody(R"({"myID":"","sys":123,"discoveryErrors":{"global":"timeout"}})"));
        poll(status);
        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody(R"({"alloc":9})"));
        poll(status);
        const QVariantMap payload = observer.last();
        QCOMPARE(payload.value("sys").toLongLong(), 123);
        QCOMPARE(payload.value("alloc").toLongLong(), 9);
        QCOMPARE(payload.value("discoveryErrors").toMap().value("global").toString(), QStringLiteral("timeout"));
        QCOMPARE(tavrin::mMyID, QString());
        // A payload an observer kept stays as it was published.
        QCOMPARE(observer.payloads.first().value("sys").toLongLong(), 0);
        QVERIFY(!observer.payloads.first().value("discoveryErrors").isValid());
    }

    void aBadAnswerPublishesNothingAndTheNextTickAsksAgain_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<qint64>("alloc");

        QTest::newRow("number as text") << QByteArray(R"({"alloc":77,"cpuPercent":"high","sys":5})") << qint64(77);
        QTest::newRow("fraction for an integer") << QByteArray(R"({"alloc":1.5})") << qint64(0);
        // Out of range is a bad value, never a wrapped or saturated one.
        QTest::newRow("alloc 1e30") << QByteArray(R"({"alloc":1e30})") << qint64(0);
        QTest::newRow("alloc -1e30") << QByteArray(R"({"alloc":-1e30})") << qint64(0);
        QTest::newRow("alloc 2^63") << QByteArray(R"({"alloc":9223372036854775808})") << qint64(0);
        QTest::newRow("sys 1e30 after alloc") << QByteArray(R"({"alloc":12,"sys":1e30})") << qint64(12);
        QTest::newRow("errors not an object") << QByteArray(R"({"alloc":3,"discoveryErrors":[]})") << qint64(3);
        QTest::newRow("start time no date") << QByteArray(R"({"startTime":"yesterday"})") << qint64(0);
        QTest::newRow("array") << QByteArray("[]") << qint64(0);
        QTest::newRow("empty body") << QByteArray() << qint64(0);
        QTest::newRow("invalid UTF-8") << QByteArray("{\"tilde\":\"\xff\"}") << qint64(0);
    }

    void aBadAnswerPublishesNothingAndTheNextTickAsksAgain()
    {
        QFETCH(QByteArray, body);
        QFETCH(qint64, alloc);

        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        mDaemon.script("/rest/system/status", StandinDaemon::Answer::withBody(body));
        poll(status);
        QCOMPARE(observer.count(), 0);
        QCOMPARE(status->alloc, alloc); // members read before the bad one stay stored
        QCOMPARE(status->sys, 0);

        poll(status);
        QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
        QCOMPARE(observer.count(), 1);
    }

    // A daemon whose port refuses is published as not answering, once, as soon as a request a
    // moment after the first refusal is refused too; one that has stalled as soon as a status
    // request has waited a while for its answer, with no tick after it; its next answer publishes
    // that it answers again, just before that answer's status.
    void aSilentDaemonIsPublishedOnceAndItsNextAnswerEndsTheSilence_data()
    {
        QTest::addColumn<QString>("silence");
        QTest::newRow("stopped: refused") << "stopped";
        QTest::newRow("stalled: the request stays outstanding") << "frozen";
    }
    void aSilentDaemonIsPublishedOnceAndItsNextAnswerEndsTheSilence()
    {
        QFETCH(QString, silence);
        const bool stopped = silence == "stopped";
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);
        QVERIFY(status->IsAnswering());

        auto wake = qScopeGuard([&] { mDaemon.thaw(); });
        QVERIFY(makeSilent(silence));
        const QVariantMap silent{{"daemonAnswering", false}};
        for (int tick = 0; tick <= Status::kSilentAfterTicks + 2; ++tick) {
            status->Check();
            if (stopped)
                QTRY_COMPARE(status->state(), States::Idle);
            if (tick == 0) {
                // The refusal alone says nothing yet: the status asked a moment later is refused
                // too. The stalled request is the sign itself, however long the next tick is away.
                if (stopped)
                    QCOMPARE(observer.count(), 1);
                QTRY_COMPARE_WITH_TIMEOUT(observer.count(), 2, 10000);
                QCOMPARE(status->state(), stopped ? States::Idle : States::Outstanding);
            }
            QVERIFY(!status->IsAnswering());
            QCOMPARE(observer.count(), 2);
        }
        QCOMPARE(observer.last(), silent);

        QVERIFY2(endSilence(silence), qPrintable(mDaemon.errorString()));
        if (stopped)
            status->Check();
        QTRY_COMPARE(observer.count(), 4);
        QCOMPARE(observer.payloads.at(2), (QVariantMap{{"daemonAnswering", true}}));
        QCOMPARE(observer.payloads.at(3).size(), 14);
        QVERIFY(status->IsAnswering());
        // A tick while the request stalled sent nothing more.
        if (!stopped)
            QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
        // Answering again starts the count afresh.
        for (int tick = 0; tick < Status::kSilentAfterTicks; ++tick)
            poll(status);
        QCOMPARE(observer.count(), 4 + Status::kSilentAfterTicks);
    }

    // A refused connection is no silence by itself: the daemon is published silent only when a
    // request sent a moment after the first sign of trouble is refused too. Its port reset for a
    // moment, however many requests it refused meanwhile, it answers that one; gone, it is
    // published silent once, also when no client asked after its end but the event stream, whose
    // wait it cut.
    void aRefusalCountsOnceConfirmedAMomentLater_data()
    {
        QTest::addColumn<QString>("outage");
        QTest::newRow("port reset for a moment") << "reset";
        QTest::newRow("gone: refused") << "gone";
        QTest::newRow("gone: the event stream's wait cut") << "cut";
    }
    void aRefusalCountsOnceConfirmedAMomentLater()
    {
        QFETCH(QString, outage);
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);
        auto restart = qScopeGuard([this] {
            if (!mDaemon.isRunning())
                mDaemon.start();
        });
        const QVariantMap silent{{"daemonAnswering", false}};

        if (outage == "cut") {
            tavrin::Events* events = tavrin::Events::GetInstance();
            mDaemon.appendEvent("LocalIndexUpdated", QJsonObject{{"folder", "f1"}});
            events->Check();
            QTRY_COMPARE(events->state(), States::Idle);
            // From the last event on: the daemon holds the request while it has none.
            events->Check();
            QVERIFY(!mDaemon.waitForRequests("/rest/events", 2).isEmpty());
            QCOMPARE(events->state(), States::Outstanding);
            mDaemon.stop();
            QTRY_COMPARE(observer.count(), 2);
            QCOMPARE(observer.last(), silent);
            return;
        }
        if (outage == "gone")
            mDaemon.stop();
        else
            QVERIFY(mDaemon.refuseFor(3000));
        // Two clients refused, one right after the other.
        for (const QString& path : {QStringLiteral("/rest/system/connections"), QStringLiteral("/rest/system/error")}) {
            const auto reply = Ask(path);
            QVERIFY(reply);
            QCOMPARE(reply->error(), QNetworkReply::ConnectionRefusedError);
            QVERIFY(status->IsAnswering());
        }
        QCOMPARE(observer.count(), 1);
        if (outage == "reset") {
            // Over before the moment has passed here.
            QVERIFY(mDaemon.waitListening());
            QTRY_COMPARE(observer.count(), 2);
            QCOMPARE(observer.last().size(), 14);
            QVERIFY(status->IsAnswering());
            QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
            return;
        }
        QTRY_COMPARE(observer.count(), 2);
        QCOMPARE(observer.last(), silent);
        // Once silent, more refusals publish nothing more.
        QVERIFY(Ask(QStringLiteral("/rest/system/connections")));
        poll(status);
        QCOMPARE(observer.count(), 2);
    }

    // An answer of any status is an answer, never a silence however many ticks pass. A refusal of
    // the key (no key before a sign-in, or one the daemon does not take) is published once as a
    // refusal; an answer that is no status publishes nothing. The first status read ends it, and
    // a refusal just before that status is published.
    void anAnswerOfAnyStatusIsNoSilence_data()
    {
        QTest::addColumn<bool>("keyHeld");
        QTest::addColumn<int>("status");
        QTest::newRow("no key held") << false << 403;
        QTest::newRow("the key refused") << true << 403;
        QTest::newRow("answers that are no status") << true << 500;
    }
    void anAnswerOfAnyStatusIsNoSilence()
    {
        QFETCH(bool, keyHeld);
        QFETCH(int, status);
        const bool refused = status == 403;
        Status* poller = Status::GetInstance();
        PayloadRecorder observer;
        poller->RegisterObserver(&observer);
        const QString key = tavrin::mAPIKey;
        auto restore = qScopeGuard([&] {
            tavrin::mAPIKey = key;
            mDaemon.clearScripts();
        });
        if (keyHeld) {
            StandinDaemon::Answer answer = StandinDaemon::Answer::withStatus(status, refused ? "CSRF Error" : "boom");
            answer.times = 100;
            mDaemon.script("/rest/system/status", answer);
        } else {
            tavrin::mAPIKey.clear();
        }
        const QList<QVariantMap> told = refused ? QList<QVariantMap>{{{"daemonRefusing", true}}} : QList<QVariantMap>{};
        for (int tick = 0; tick <= Status::kSilentAfterTicks + 2; ++tick) {
            poll(poller);
            QVERIFY(poller->IsAnswering());
            QCOMPARE(poller->IsRefusing(), refused);
            QCOMPARE(observer.payloads, told);
        }
        QCOMPARE(mDaemon.requests("/rest/system/status").size(), Status::kSilentAfterTicks + 3);

        tavrin::mAPIKey = key;
        mDaemon.clearScripts();
        poll(poller);
        QVERIFY(!poller->IsRefusing());
        QCOMPARE(observer.count(), refused ? 3 : 1);
        if (refused)
            QCOMPARE(observer.payloads.at(1), (QVariantMap{{"daemonRefusing", false}}));
        QCOMPARE(observer.last().value("myID").toString(), mDaemon.myID());
    }

    // The debug log tells a silence when the window does (the daemon published as not answering:
    // at a confirmed refusal or a stalled status request, not at the first failed request), and its return with the requests that
    // ended without an answer and the time since the first that went unanswered; a new silence is
    // told again. The lines reach the terminal only when the logging rules turn the debug lines
    // on, and never hold the query (the user's own) or the key.
    void theDebugLogTellsTheSilenceAsTheWindowDoes_data()
    {
        QTest::addColumn<QString>("silence");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("back");
        QTest::newRow("port closed") << "stopped" << "tavrin.debug.debug=true"
                                     << "GET /rest/db/status: Connection refused" << "after 6 requests without an answer in";
        // The other request times out before the status is asked, whose request then stalls.
        QTest::newRow("process stopped") << "frozen" << "tavrin.debug.debug=true"
                                         << "GET /rest/db/status: Operation timed out" << "after 1 request without an answer in";
        QTest::newRow("port closed, default rules") << "stopped" << "" << "" << "";
    }
    void theDebugLogTellsTheSilenceAsTheWindowDoes()
    {
        QFETCH(QString, silence);
        QFETCH(QString, rules);
        QFETCH(QString, first);
        QFETCH(QString, back);
        static QStringList printed;
        printed.clear();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (context.category && qstrcmp(context.category, "tavrin.debug") == 0)
                printed << text;
            else
                previous(type, context, text);
        });
        QLoggingCategory::setFilterRules(rules);
        auto restore = qScopeGuard([this] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
            mDaemon.thaw();
            mDaemon.clearScripts();
        });
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);

        const QVariantMap silent{{"daemonAnswering", false}};
        // Seconds as the lines give them, at least what passed between two points of this test.
        const auto seconds = [](const QString& line, const QString& pattern) {
            const QRegularExpressionMatch match = QRegularExpression(pattern).match(line);
            return match.hasMatch() ? match.captured(1).toLongLong() : -1;
        };
        const auto rounded = [](qint64 ms) { return (ms + 500) / 1000; };
        for (int round = 0; round < 2; ++round) {
            const int told = int(printed.size());
            // Every moment below is read on this clock, to the millisecond.
            QElapsedTimer clock;
            clock.start();
            std::unique_ptr<tavrin::DaemonHttpReply> other;
            QVERIFY(makeSilent(silence));
            tavrin::DaemonHttp::Request request;
            request.url = QUrl(mDaemon.baseUrl().toString() + "/rest/db/status?folder=Private%20Papers");
            request.headers = {{"X-API-Key", mDaemon.apiKey().toUtf8()}};
            request.transferTimeoutMs = 1500;
            other.reset(tavrin::DaemonHttp::Send(request));
            // The moment by which the silence, as the log counts it, had surely begun: the first
            // poll went out within its Check, and the other request, seen ended at some moment,
            // went out what it took before that.
            qint64 silentSince = -1;
            const auto begunBy = [&](qint64 at) { silentSince = silentSince < 0 ? at : qMin(silentSince, at); };
            const auto otherEnded = [&] {
                if (!QTest::qWaitFor([&] { return other->isFinished(); }, 10000))
                    return false;
                begunBy(clock.elapsed() - other->tookMs());
                return true;
            };
            // The other request is the first that went unanswered: it has ended before the polls
            // go out (a refusal comes at once, and two at one moment race to be noted).
            QVERIFY(otherEnded());
            const qint64 firstCheckAt = clock.elapsed();
            for (int tick = 0; tick <= Status::kSilentAfterTicks; ++tick) {
                status->Check();
                if (tick == 0)
                    begunBy(clock.elapsed());
                if (silence != "frozen")
                    QTRY_COMPARE(status->state(), States::Idle);
                // Refused, the status asked a moment later is refused too; stalled, the status
                // request's wait is the sign, with no tick after it.
                if (tick == 0)
                    QTRY_COMPARE_WITH_TIMEOUT(observer.payloads.count(silent), round + 1, 10000);
                // The line with the window's, once.
                QCOMPARE(observer.payloads.count(silent), round + 1);
                if (!rules.isEmpty())
                    QCOMPARE(printed.size(), told + 1);
            }
            // A stall's line came after the first Check: the silence it tells is at least what
            // passed from the moment it had surely begun to that Check (less a millisecond of
            // reading). A refusal tells it at once.
            const qint64 silentAtLeast = silence == "stopped" ? 0 : firstCheckAt - silentSince - 1;
            QVERIFY2(endSilence(silence), qPrintable(mDaemon.errorString()));
            const qint64 backAtLeast = clock.elapsed() - silentSince - 1;
            if (silence != "frozen")
                status->Check();
            QTRY_VERIFY(status->IsAnswering());
            // Nothing went out before the clock started.
            const qint64 backAtMost = clock.elapsed() + 1;
            if (rules.isEmpty()) {
                QCOMPARE(printed, QStringList());
                return;
            }
            QCOMPARE(printed.size(), told + 2);
            const QString opened = printed.at(told);
            const QString closed = printed.at(told + 1);
            QVERIFY2(opened.contains(first), qPrintable(opened));
            QVERIFY2(closed.contains(back), qPrintable(closed));
            // Both count from the first request that went unanswered.
            const qint64 quiet = seconds(opened, " for (\\d+) s: ");
            QVERIFY2(quiet >= rounded(silentAtLeast) && quiet <= rounded(backAtMost), qPrintable(opened));
            const qint64 lasted = seconds(closed, "(\\d+) s(?: without an answer)?$");
            QVERIFY2(lasted >= rounded(backAtLeast) && lasted <= rounded(backAtMost), qPrintable(closed));
            for (const QString& line : {opened, closed}) {
                QVERIFY2(!line.contains(QStringLiteral("Private")), qPrintable(line));
                QVERIFY2(!line.contains(mDaemon.apiKey()), qPrintable(line));
            }
        }
    }

    void wholeNumbersAreKeptExactly()
    {
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        mDaemon.script("/rest/system/status",
                       StandinDaemon::Answer::withBody(R"({"alloc":9007199254740992,"sys":9007199254740993,)"
                                                       R"("uptime":9223372036854775807,"goroutines":-9223372036854775808,)"
                                                       R"("cpuPercent":99.6,"startTime":"2026-12-13T08:00:01.000001500+01:00"})"));
        poll(status);
        QCOMPARE(observer.count(), 1);
        const QVariantMap payload = observer.last();
        QCOMPARE(payload.value("alloc").toLongLong(), 9007199254740992LL);
        QCOMPARE(payload.value("sys").toLongLong(), 9007199254740993LL);
        QCOMPARE(payload.value("uptime").toLongLong(), std::numeric_limits<qint64>::max());
        QCOMPARE(payload.value("goroutines").toLongLong(), std::numeric_limits<qint64>::min());
        QCOMPARE(payload.value("cpuPercent").toDouble(), 99.6);
        QCOMPARE(payload.value("startTime").value<tavrin::DaemonTime>().nanosecond(), 1500);
    }

    void discoveryKeepsTheLastCacheReadWhole()
    {
        mDaemon.setDiscovery("DEVICE-A", {"tcp://10.0.0.5:22000", "quic://10.0.0.5:22000"});
        tavrin::Discovery* discovery = tavrin::Discovery::GetInstance();
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        QCOMPARE(discovery->discoveryCache.size(), 1);
        QCOMPARE(discovery->discoveryCache[0].deviceID, QStringLiteral("DEVICE-A"));
        QCOMPARE(discovery->discoveryCache[0].addresses,
                 QStringList({"tcp://10.0.0.5:22000", "quic://10.0.0.5:22000"}));

        mDaemon.script("/rest/system/discovery",
                       StandinDaemon::Answer::withBody(R"({"DEVICE-B":{"addresses":["x"]},"DEVICE-C":{"addresses":[1]}})"));
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        QCOMPARE(discovery->discoveryCache.size(), 1);
        QCOMPARE(discovery->discoveryCache[0].deviceID, QStringLiteral("DEVICE-A"));

        mDaemon.script("/rest/system/discovery",
                       StandinDaemon::Answer::withBody(R"({"DEVICE-B":{"addresses":["x"]},"DEVICE-C":{}})"));
        discovery->Check();
        QTRY_COMPARE(discovery->state(), States::Idle);
        const QVariantMap dictionary = discovery->GetDictionary();
        QCOMPARE(dictionary.keys(), QStringList({"DEVICE-B", "DEVICE-C"}));
        QCOMPARE(dictionary.value("DEVICE-C").toMap().value("addresses").toStringList(), QStringList());
    }

    // The request's address is kept from poll to poll and follows the connection settings as
    // soon as they change, and back.
    void aChangedAddressIsUsedFromTheNextPoll_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("samePort");
        QTest::newRow("another port") << "127.0.0.1" << false;
        QTest::newRow("another host") << "127.0.0.2" << true;
    }
    void aChangedAddressIsUsedFromTheNextPoll()
    {
        QFETCH(QString, host);
        QFETCH(bool, samePort);
        Status* status = Status::GetInstance();
        PayloadRecorder observer;
        status->RegisterObserver(&observer);
        poll(status);
        QCOMPARE(observer.count(), 1);

        RogueListener elsewhere;
        QVERIFY(elsewhere.listen(samePort ? mDaemon.port() : quint16(0), QHostAddress(host)));
        tavrin::mHost = host;
        tavrin::mPort = elsewhere.port();
        status->setTransferTimeoutMs(300);
        status->Check();
        QVERIFY(elsewhere.waitForConnection(5000));
        // What listens there is no daemon we may talk to: refused, as by a closed port, with the
        // check's reason.
        QTRY_COMPARE(observer.count(), 3);
        QCOMPARE(observer.payloads.at(1).keys(), QStringList{QStringLiteral("daemonHeldBack")});
        QVERIFY(!observer.payloads.at(1).value(QStringLiteral("daemonHeldBack")).toString().isEmpty());
        QCOMPARE(observer.payloads.at(2), (QVariantMap{{"daemonAnswering", false}}));

        DaemonClientTestEnv::Connect(mDaemon);
        poll(status);
        QCOMPARE(observer.count(), 6);
        QCOMPARE(observer.payloads.at(3), (QVariantMap{{"daemonAnswering", true}}));
        QCOMPARE(observer.payloads.at(4), (QVariantMap{{"daemonHeldBack", QString()}}));
        QCOMPARE(mDaemon.requests("/rest/system/status").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestStatus)
#include "tst_status.moc"
