#include "support/DaemonClientTestEnv.h"
#include "support/StandinDaemon.h"
#include "support/TestHome.h"
#include "daemonclient/FolderStatusCheck.h"
#include "daemonclient/FolderStatusReceiver.h"

#include <QScopeGuard>
#include <QUrlQuery>
#include <QElapsedTimer>
#include <QtTest>

using tavrin::FolderStatusCheck;

namespace {
// Keeps the results in order of arrival, so a test can check their order and also that a failed
// ask handed over nothing.
class Receiver : public tavrin::FolderStatusReceiver {
public:
    QList<QPair<QString, qint64>> handed; // folder ID, its "globalBytes"
    void HandleForcedStatusUpdate(const QString& folderID, const QVariantMap& status) override
    {
        // A status without "globalBytes" would be noted as 0, so the tests script figures other
        // than 0 where they compare the number.
        handed.append({folderID, status.value("globalBytes").toLongLong()});
    }
};

QByteArray figures(int globalBytes)
{
    // figures(3) gives {"globalBytes":3,"state":"idle"}, the smallest answer these tests use as a
    // good one.
    return QByteArray(R"({"globalBytes":)") + QByteArray::number(globalBytes) + R"(,"state":"idle"})";
}
} // namespace

class TestFolderStatusCheck : public QObject {
    Q_OBJECT
    TestHome mHome;
    StandinDaemon mDaemon;

    // The folder IDs in the order the daemon was asked. Neighbouring requests for one folder count
    // as a single ask, so a count of requests has to come from mDaemon.requests() itself.
    QStringList askedFolders()
    {
        QStringList folders;
        for (const auto& request : mDaemon.requests("/rest/db/status")) {
            // Full decoding turns %26 back into & and so on, which lets the tests compare with the
            // IDs as they were passed to Check.
            const QString folder = QUrlQuery(request.query).queryItemValue("folder", QUrl::FullyDecoded);
            // The network layer sends a request once more when its connection was dropped.
            if (folders.isEmpty() || folders.last() != folder)
                folders.append(folder);
        }
        return folders;
    }

private slots:
    void initTestCase() { QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString())); }

    // QtTest runs this before a test function and before each of its data rows. The tests compare
    // whole request logs and a checker that remembers what it asked, so leftovers of an earlier
    // test would break them.
    void init()
    {
        QVERIFY2(DaemonClientTestEnv::Fresh(mDaemon), qPrintable(mDaemon.errorString()));
    }

    void cleanupTestCase() { DaemonClientTestEnv::ResetAll(); }

    void foldersAreAskedFromTheEndAndAFailureSkipsOnlyItsFolder()
    {
        Receiver receiver;
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        // Asked from the end, "C" takes the answer with 3, "B" the dropped connection and "A" the
        // answer with 1.
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(3)));
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::dropped());
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(1)));
        check->Check(QStringList{"A", "B", "C"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 2);
        // The second result can be in hand before the checker has settled, so its idle state is
        // awaited before the log and the queue are read.
        QTRY_VERIFY(!check->requestOutstanding());
        QCOMPARE(askedFolders(), QStringList({"C", "B", "A"}));
        QCOMPARE(receiver.handed[0], qMakePair(QStringLiteral("C"), qint64(3)));
        QCOMPARE(receiver.handed[1], qMakePair(QStringLiteral("A"), qint64(1)));
        QVERIFY(check->FoldersToCheck.isEmpty());
        QCOMPARE(mDaemon.requests("/rest/db/status").first().header("x-api-key"), mDaemon.apiKey());
    }

    // Each row is an answer that must hand over nothing: a proper object under status 500, text
    // that does not parse, JSON that is no object, and an object whose string holds bytes that are
    // not valid UTF-8.
    void answersThatAreNoFiguresAreSkipped_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("error status with an object") << 500 << QByteArray(R"({"globalBytes":9})");
        QTest::newRow("not JSON") << 200 << QByteArray("no such folder");
        QTest::newRow("array") << 200 << QByteArray("[1]");
        QTest::newRow("invalid UTF-8") << 200 << QByteArray("{\"state\":\"\xc0\xaf\"}");
    }

    void answersThatAreNoFiguresAreSkipped()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        Receiver receiver;
        // "second" is asked first and takes the good answer; the row's bad answer then falls to
        // "first".
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(2)));
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(body, status));
        FolderStatusCheck::GetInstance()->Check(QStringList{"first", "second"}, &receiver);
        // Both requests must have gone out before the idle state means anything: only then has the
        // bad answer been dealt with, and a single result proves it was skipped.
        QTRY_COMPARE(mDaemon.requests("/rest/db/status").size(), 2);
        QTRY_VERIFY(!FolderStatusCheck::GetInstance()->requestOutstanding());
        QCOMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed[0].first, QStringLiteral("second"));
    }

    void folderIDsReachTheDaemonExactly()
    {
        Receiver receiver;
        // These IDs hold characters with a meaning of their own in a URL: an unescaped & would end
        // the value at "a", and an unescaped # would start the fragment.
        const QStringList ids{"a&b c", "x+y#z=%", "plain"};
        for (int i = 0; i < ids.size(); ++i)
            mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(i)));
        FolderStatusCheck::GetInstance()->Check(ids, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 3);
        QCOMPARE(askedFolders(), QStringList({"plain", "x+y#z=%", "a&b c"}));
        const auto sent = mDaemon.requests("/rest/db/status");
        // sent[1] is the request for "x+y#z=%". Its plus sign has to travel as %2B, since a server
        // that reads queries as form data takes a bare + for a space.
        QVERIFY(!sent[1].query.contains('+'));
        QCOMPARE(QUrlQuery(sent[0].query).queryItems().size(), 1);
    }

    void aNewListWhileAnAnswerIsAwaitedGoesOnAfterIt()
    {
        Receiver receiver;
        StandinDaemon::Answer slow = StandinDaemon::Answer::withBody(figures(7));
        // The delay keeps the answer for "old-2" on its way while the second list is brought.
        slow.delayMs = 300;
        mDaemon.script("/rest/db/status", slow);
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(8)));
        mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody(figures(9)));
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        check->Check(QStringList{"old-1", "old-2"}, &receiver);
        // Without this wait the second list could arrive before "old-2" was asked, and the test
        // would no longer cover an outstanding request.
        mDaemon.waitForRequests("/rest/db/status", 1);
        check->Check(QStringList{"new-1", "new-2"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 3);
        // The awaited answer still reaches the receiver under its own folder ID. "old-1", queued
        // but not yet asked, gives way to the new list and appears neither here nor in the log.
        QCOMPARE(receiver.handed[0], qMakePair(QStringLiteral("old-2"), qint64(7)));
        QCOMPARE(receiver.handed[1], qMakePair(QStringLiteral("new-2"), qint64(8)));
        QCOMPARE(receiver.handed[2], qMakePair(QStringLiteral("new-1"), qint64(9)));
        QCOMPARE(askedFolders(), QStringList({"old-2", "new-2", "new-1"}));
    }

    // Folders whose configuration changed are asked next, also one asked a moment ago and one
    // whose answer is still awaited (it may tell of the folder before the change); the folders
    // queued before are asked after them, none twice.
    void foldersAskedSoonGoFirstAndTheQueueGoesOn()
    {
        Receiver receiver;
        StandinDaemon::Answer slow = StandinDaemon::Answer::withBody(figures(1));
        slow.delayMs = 300;
        mDaemon.script("/rest/db/status", slow);
        auto answer = StandinDaemon::Answer::withBody(figures(2));
        // One script entry stands for up to ten requests; five follow the slow one in the first
        // part and one more comes in the second.
        answer.times = 10;
        mDaemon.script("/rest/db/status", answer);
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        check->Check(QStringList{"A", "B", "C", "D"}, &receiver);
        mDaemon.waitForRequests("/rest/db/status", 1);
        QVERIFY(check->requestOutstanding());
        // "D" is outstanding and A, B, C are queued. The new list goes first from its end, X, D,
        // B, with the doubled X asked once; C and A follow, and B is not repeated. With the first
        // D that makes six results.
        check->CheckSoon(QStringList{"B", "D", "X", "X"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 6);
        QTRY_VERIFY(!check->requestOutstanding() && !check->paced());
        QCOMPARE(askedFolders(), QStringList({"D", "X", "D", "B", "C", "A"}));

        // Asked within the period, and asked again all the same.
        mDaemon.clearRequests();
        check->CheckSoon(QStringList{"C"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 7);
        QCOMPARE(askedFolders(), QStringList{"C"});
        // An empty list adds nothing: the log still holds the one request for "C" once the checker
        // is at rest.
        check->CheckSoon(QStringList(), &receiver);
        QTRY_VERIFY(!check->requestOutstanding() && !check->paced());
        QCOMPARE(askedFolders(), QStringList{"C"});
    }

    // However many folders are queued, the requests keep their distance; a list brought again
    // soon after asks only for the folders not asked within the period.
    void requestsArePacedAndNoFolderIsAskedTwiceWithinThePeriod()
    {
        Receiver receiver;
        auto answer = StandinDaemon::Answer::withBody(figures(1));
        answer.times = 10;
        mDaemon.script("/rest/db/status", answer);
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        // On this side's clock: the stand-in's own times bunch when it is kept waiting. Three gaps
        // at least; a loaded machine can only make it longer. Whole milliseconds: a little slack.
        QElapsedTimer took;
        took.start();
        check->Check(QStringList{"p1", "p2", "p3", "p4"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 4);
        QVERIFY2(took.elapsed() >= 3 * FolderStatusCheck::kRequestGapMs - 3, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(mDaemon.requests("/rest/db/status").size(), 4);

        // p2 and p1 were asked a moment ago and are passed over, so only p5 is sent and the
        // results grow from four to five.
        check->Check(QStringList{"p1", "p5", "p2"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 5);
        QTRY_VERIFY(!check->requestOutstanding() && !check->paced());
        // The log was not cleared in between, so it shows both lists: p4 to p1 from the first,
        // then p5 alone from the second.
        QCOMPARE(askedFolders(), QStringList({"p4", "p3", "p2", "p1", "p5"}));
    }

    // An ask that brought no status (the daemon silent, failing or answering no figures) does not
    // count as asked: the next list asks that folder again at once, while the folder whose status
    // came waits out the period.
    void anAskThatBroughtNoStatusIsAskedAgainAtOnce_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("no answer") << "dropped";
        QTest::newRow("an error status") << "error";
        QTest::newRow("no figures") << "not JSON";
        QTest::newRow("the daemon not running") << "refused";
    }
    void anAskThatBroughtNoStatusIsAskedAgainAtOnce()
    {
        QFETCH(QString, failure);
        Receiver receiver;
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        auto answered = StandinDaemon::Answer::withBody(figures(4));
        answered.times = 5;
        // A stopped daemon would fail both folders of one list, so here "failing" is asked while
        // it is down and "answered" after it is back.
        if (failure == "refused") {
            mDaemon.stop();
            // A failed QTRY_VERIFY returns from the test at once; the guard then still brings the
            // daemon back for the tests that follow. It is dismissed before the checked start
            // below.
            auto restart = qScopeGuard([this] { mDaemon.start(); });
            check->Check(QStringList{"failing"}, &receiver);
            QTRY_VERIFY(!check->requestOutstanding());
            restart.dismiss();
            QVERIFY2(mDaemon.start(), qPrintable(mDaemon.errorString()));
            mDaemon.script("/rest/db/status", answered);
            check->Check(QStringList{"answered"}, &receiver);
        } else {
            if (failure == "dropped")
                mDaemon.script("/rest/db/status", StandinDaemon::Answer::dropped());
            else if (failure == "error")
                mDaemon.script("/rest/db/status", StandinDaemon::Answer::withStatus(500, R"({"error":"busy"})"));
            else
                mDaemon.script("/rest/db/status", StandinDaemon::Answer::withBody("busy"));
            mDaemon.script("/rest/db/status", answered);
            // "failing" stands last, so it is asked first and meets the scripted failure;
            // "answered" takes the good answer after it.
            check->Check(QStringList{"answered", "failing"}, &receiver);
        }
        QTRY_COMPARE(receiver.handed.size(), 1);
        QCOMPARE(receiver.handed[0].first, QStringLiteral("answered"));
        QTRY_VERIFY(!check->requestOutstanding() && !check->paced());

        // From here the log holds the second round only. "answered" is still within its period and
        // is left out, so the one new result and the one request belong to "failing".
        mDaemon.clearRequests();
        check->Check(QStringList{"answered", "failing"}, &receiver);
        QTRY_COMPARE(receiver.handed.size(), 2);
        QCOMPARE(receiver.handed[1], qMakePair(QStringLiteral("failing"), qint64(4)));
        QTRY_VERIFY(!check->requestOutstanding() && !check->paced());
        QCOMPARE(askedFolders(), QStringList{"failing"});
    }

    void anEmptyListOrAReceiverThatIsGone()
    {
        FolderStatusCheck* check = FolderStatusCheck::GetInstance();
        {
            // The receiver lives only in this block. No event loop runs before the block ends, so
            // the answer for "only" arrives after the receiver was destroyed and must not be
            // delivered to it.
            Receiver receiver;
            check->Check(QStringList(), &receiver);
            QVERIFY(!check->requestOutstanding());
            check->Check(QStringLiteral("only"), &receiver);
        }
        QTRY_COMPARE(mDaemon.requests("/rest/db/status").size(), 1);
        QTRY_VERIFY(!check->requestOutstanding()); // the answer found no receiver and went nowhere
    }
};

// The tests need an event loop but no windows, hence the guiless main. The class with Q_OBJECT is
// defined in a .cpp file, so its moc output has to be included at the end.
QTEST_GUILESS_MAIN(TestFolderStatusCheck)
#include "tst_folderstatuscheck.moc"
