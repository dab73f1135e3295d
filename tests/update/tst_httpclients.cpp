/*
 * Drives the two HTTP clients, one reporting by signals and one blocking, against a local server
 * that logs the requests it gets. Both hand over a page whatever its HTTP status. When a transfer
 * fails, the asynchronous client emits Error, while the blocking one returns an empty body and
 * status 0. The server is started once and shared, so its log grows during the run: tests look up
 * the latest request to a path or compare counts taken before and after. Signal spies are set up
 * before Get() so that no signal is missed.
 */
#include "support/StandinServices.h"
#include "update/FileHelpers.h"
#include "update/HTTPSSocket.h"
#include "update/HTTPSocketAsync.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using Updater::HTTPSocketAsync;
using Updater::HTTPSSocket;

class TestHttpClients : public QObject {
    Q_OBJECT
private:
    // It has to outlive the slots, as the URLs they use point to its port. No slot clears its log.
    StandinServices mServices;

    // Later matches overwrite earlier ones, so the newest request wins. Without a match the object
    // is empty, and its missing keys read as empty texts.
    QJsonObject lastRequestTo(const QString& path)
    {
        QJsonObject last;
        for (const auto& request : mServices.updateRequests()) {
            if (request.toObject().value("path").toString() == path)
                last = request.toObject();
        }
        return last;
    }
    int requestCount()
    {
        return int(mServices.updateRequests().size());
    }

private slots:
    // When this check fails, Qt Test skips the test slots, so a server that did not start gives
    // one clear failure and not a series of time-outs.
    void initTestCase() { QVERIFY2(mServices.start(), qPrintable(mServices.errorString())); }

    // ---- asynchronous client ----

    void pagesArriveWhateverTheStatus_data()
    {
        // An error status such as 404 is still a complete answer, so it must arrive as a page and
        // not as an error.
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
        QTest::newRow("200") << 200;
    }
    void pagesArriveWhateverTheStatus()
    {
        QFETCH(int, status);
        HTTPSocketAsync client;
        QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
        QSignalSpy errors(&client, &HTTPSocketAsync::Error);
        // A header the owner set earlier does not travel with the request.
        client.SetRequestHeader("X-Test", "leftover");
        const QString path = QStringLiteral("/updates/status/%1").arg(status);
        client.Get(mServices.url(path));
        // The limit exists just to end a hanging run; wait() returns as soon as the signal
        // arrives.
        QVERIFY(pages.wait(HangGuard::Ms()));
        QCOMPARE(errors.count(), 0);
        // Argument 1 of the signal is the status and argument 2 the body.
        QCOMPARE(pages.at(0).at(1).toLongLong(), qint64(status));
        QCOMPARE(pages.at(0).at(2).toByteArray(), "<html><body>status " + QByteArray::number(status) + "</body></html>");
        const QJsonObject sent = lastRequestTo(path);
        QCOMPARE(sent.value("cacheControl").toString(), QStringLiteral("private, no-cache, max-age=0"));
        QCOMPARE(sent.value("pragma").toString(), QStringLiteral("no-cache"));
        // An empty text means that the server saw no such header, so the one set before Get() was
        // dropped.
        QCOMPARE(sent.value("xTest").toString(), QString());
    }

    void stallAndRefusalAreErrors()
    {
        HTTPSocketAsync client;
        // A short limit lets the stalled request fail quickly. The server would otherwise keep it
        // open.
        client.SetTransferTimeout(300);
        QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
        QSignalSpy errors(&client, &HTTPSocketAsync::Error);
        client.Get(mServices.url("/updates/stall"));
        QVERIFY(errors.wait(HangGuard::Ms()));
        QCOMPARE(pages.count(), 0);
        // The client must be free again once the error is reported, because the same object is
        // used for the next request.
        QVERIFY(!client.IsBusy());

        // Nothing is expected to listen on this port, so the connection is refused. That has to
        // end in the same signal as the time-out.
        client.Get(QStringLiteral("http://127.0.0.1:1/nothing"));
        QVERIFY(errors.wait(HangGuard::Ms()));
        // One error for each of the two failed requests: a failure must not be reported twice.
        QCOMPARE(errors.count(), 2);
        QCOMPARE(pages.count(), 0);
    }

    void getCancelsTheRunningRequest()
    {
        HTTPSocketAsync client;
        QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
        QSignalSpy errors(&client, &HTTPSocketAsync::Error);
        client.Get(mServices.url("/updates/stall"));
        QTRY_VERIFY(!lastRequestTo("/updates/stall").isEmpty());
        client.Get(mServices.url("/updates/status/200"));
        QVERIFY(pages.wait(HangGuard::Ms()));
        // The pause gives a late signal of the cancelled request time to show up. Without it the
        // counts could be read too early and prove nothing.
        QTest::qWait(200);
        QCOMPARE(pages.count(), 1);
        QCOMPARE(errors.count(), 0);   // the cancelled request reports nothing
    }

    void downloadToAFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("archive.zip");
        HTTPSocketAsync client;
        QSignalSpy files(&client, &HTTPSocketAsync::FileReceived);
        QSignalSpy progress(&client, &HTTPSocketAsync::ReceiveProgress);
        const qint64 size = 2500000;
        // The second argument switches the delivery: the body goes to that path and FileReceived
        // is emitted, with the path where a page would carry its bytes.
        client.Get(mServices.url(QStringLiteral("/updates/file/archive.zip?size=%1").arg(size)), path);
        QVERIFY(files.wait(HangGuard::Ms()));
        QCOMPARE(files.at(0).at(1).toLongLong(), 200);
        QCOMPARE(files.at(0).at(2).toString(), path);
        QVERIFY(progress.count() > 0);
        QCOMPARE(QFileInfo(path).size(), size);
        // The expected digest, computed here from the stand-in's documented bytes.
        QByteArray bytes(size, Qt::Uninitialized);
        // The pattern varies with the position, so lost or swapped parts change the digest. Index
        // 0 gives 7, index 1 gives 38, and index 9 gives 286, cut to 30 by the mask.
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char((i * 31 + 7) & 0xFF);
        const QString expected = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
        QCOMPARE(Updater::HashOfFile(path), expected);
        // The comparison ignores letter case, so a digest written in capitals matches too.
        QVERIFY(Updater::HashMatches(path, expected.toUpper()));
    }

    void credentialsNeverGoOverPlainHttp()
    {
        const int before = requestCount();
        HTTPSocketAsync client;
        QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
        QSignalSpy errors(&client, &HTTPSocketAsync::Error);
        QString url = mServices.url("/updates/status/200");
        // Puts a user name and a password into the address, in front of the host.
        url.replace("http://", "http://feeduser:secret@");
        client.Get(url);
        // wait() counts just the signals that arrive while it runs. The refusal therefore has to
        // come through the event loop and not from inside Get().
        QVERIFY(errors.wait(HangGuard::Ms()));
        // Error texts may end up in logs or on screen, so the password must not be repeated in
        // them.
        QVERIFY(!errors.at(0).at(1).toString().contains("secret"));
        QCOMPARE(pages.count(), 0);

        HTTPSSocket blocking;
        QCOMPARE(blocking.Get(url, 5), QByteArray());
        QCOMPARE(blocking.HTTPStatusCode(), 0);
        // Counted after both clients have refused, so the check covers the two of them. An address
        // sent first and rejected later would raise the count.
        QCOMPARE(requestCount(), before);   // nothing reached the server
    }

    // ---- synchronous client ----

    void redirectChain_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("end");
        // Each step lowers the number in the path by one, so five steps from 7 end at 2. The
        // result is the address the fifth answer points to, although it redirects further.
        QTest::newRow("7 steps, limit 5: the fifth Location") << "/updates/redirect/7" << 5 << "/updates/redirect/2";
        // A limit of 0 means no limit, so the chain is followed to its end.
        QTest::newRow("7 steps, no limit") << "/updates/redirect/7" << 0 << "/updates/redirect/0";
        QTest::newRow("no redirect") << "/updates/status/200" << 5 << "/updates/status/200";
        // A Location without scheme and host is resolved against the address that sent it, so the
        // result is a full URL again.
        QTest::newRow("relative Locations resolved") << "/updates/redirect/3?relative=1" << 5
                                                     << "/updates/redirect/0?relative=1";
    }
    void redirectChain()
    {
        QFETCH(QString, start);
        QFETCH(int, limit);
        QFETCH(QString, end);
        HTTPSSocket client;
        QCOMPARE(client.GetRedirectAddress(mServices.url(start), 5, limit), mServices.url(end));
        QVERIFY(!client.Secure());
        QCOMPARE(client.Port(), mServices.port());
        // The log keeps the path apart from the query, so the query has to be stripped before the
        // lookup.
        QCOMPARE(lastRequestTo(QUrl(mServices.url(start)).path()).value("pragma").toString(), QStringLiteral("no-cache"));
    }

    void redirectOfNothing()
    {
        HTTPSSocket client;
        const int before = requestCount();
        QCOMPARE(client.GetRedirectAddress(QString(), 5, 5), QString());
        // Blanks around the address are trimmed from the result.
        QCOMPARE(client.GetRedirectAddress("  " + mServices.url("/updates/status/200") + " ", 5, 5),
                 mServices.url("/updates/status/200"));
        // One more request in total: the empty address must return without touching the network,
        // and the address that does not redirect is asked for once.
        QCOMPARE(requestCount(), before + 1);
    }

    // A server that announces more than it sends, or cuts a chunked body, then closes: no client
    // takes the short body for a whole one.
    void cutTransfersAreErrors_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("toFile");
        QTest::newRow("short body in memory") << "announce=100000&send=110" << false;
        QTest::newRow("short body to a file") << "announce=100000&send=110" << true;
        // This row is left out for the asynchronous client by the condition in the test and checks
        // the blocking one alone.
        QTest::newRow("cut chunked body (blocking client)") << "chunked=1&send=110" << false;
    }
    void cutTransfersAreErrors()
    {
        QFETCH(QString, query);
        QFETCH(bool, toFile);
        QTemporaryDir folder;
        const QString path = folder.filePath("archive.zip");
        const QString url = mServices.url("/updates/cut/archive.zip?" + query);
        if (!query.startsWith("chunked")) {
            HTTPSocketAsync client;
            QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
            QSignalSpy files(&client, &HTTPSocketAsync::FileReceived);
            QSignalSpy errors(&client, &HTTPSocketAsync::Error);
            if (toFile)
                client.Get(url, path);
            else
                client.Get(url);
            QVERIFY(errors.wait(HangGuard::Ms()));
            QCOMPARE(pages.count() + files.count(), 0);
            // The bytes that did arrive must not stay on disk, where a later step could take them
            // for the archive.
            QVERIFY(!QFileInfo::exists(path));
            // Shows that the request reached the cutting address with its query intact, so the
            // error belongs to the cut transfer and not to an earlier step.
            QCOMPARE(lastRequestTo("/updates/cut/archive.zip").value("query").toString(), query);
        }

        // The blocking client, at the end of the same redirect.
        HTTPSSocket blocking;
        const QString target = blocking.GetRedirectAddress(url, 5, 5);
        // Makes sure that a redirect took place; otherwise the request below would test the
        // starting address.
        QVERIFY(target != url);
        // The 110 bytes received are dropped. An empty body with status 0 is how the caller tells
        // a broken transfer from a page.
        QCOMPARE(blocking.Get(target, 5), QByteArray());
        QCOMPARE(blocking.HTTPStatusCode(), 0);
        QVERIFY(!blocking.ErrorString().isEmpty());
    }

    // Bodies past the cap end the request: announced ones before any byte is kept.
    void bodiesOverTheCapAreErrors_data()
    {
        QTest::addColumn<bool>("toFile");
        QTest::newRow("in memory") << false;
        QTest::newRow("to a file") << true;
    }
    void bodiesOverTheCapAreErrors()
    {
        QFETCH(bool, toFile);
        QTemporaryDir folder;
        const QString path = folder.filePath("big");
        HTTPSocketAsync client;
        client.SetMaxBodyBytes(100000);
        QSignalSpy errors(&client, &HTTPSocketAsync::Error);
        QSignalSpy pages(&client, &HTTPSocketAsync::PageReceived);
        QSignalSpy files(&client, &HTTPSocketAsync::FileReceived);
        // One byte more than the cap, to catch a limit that is off by one. The request further
        // down asks for exactly 100000 bytes and must succeed.
        const QString url = mServices.url("/updates/file/big?size=100001");
        if (toFile)
            client.Get(url, path);
        else
            client.Get(url);
        QVERIFY(errors.wait(HangGuard::Ms()));
        QVERIFY(errors.at(0).at(1).toString().contains("larger than the 100000 bytes allowed"));
        QCOMPARE(pages.count() + files.count(), 0);
        QVERIFY(!QFileInfo::exists(path));
        // At the cap itself all is well.
        if (toFile)
            client.Get(mServices.url("/updates/file/big?size=100000"), path);
        else
            client.Get(mServices.url("/updates/file/big?size=100000"));
        // Which signal arrives depends on the row, so the sum of both counts is polled; waiting on
        // a single spy would fit just one row.
        QTRY_COMPARE_WITH_TIMEOUT(pages.count() + files.count(), 1, 60000);
        // Still the one error from the oversized body, so the transfer at the cap added none.
        QCOMPARE(errors.count(), 1);
    }

    void blockingGet()
    {
        HTTPSSocket client;
        QCOMPARE(client.Get(mServices.url("/updates/status/404"), 5), QByteArray("<html><body>status 404</body></html>"));
        QCOMPARE(client.HTTPStatusCode(), 404);
        // A body of this size is unlikely to arrive in one piece, so the client has to go on
        // reading until the announced end.
        QCOMPARE(client.Get(mServices.url("/updates/file/x?size=300000"), 5).size(), 300000);
        QCOMPARE(client.HTTPStatusCode(), 200);
        // The stall never ends: only the 1 s time-out ends the wait (ten times that is the bound
        // that tells it from a hang, however busy the machine).
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(client.Get(mServices.url("/updates/stall"), 1), QByteArray());
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        // The status must go back to 0. Keeping the 200 of the previous call would make the failed
        // request look like an empty page.
        QCOMPARE(client.HTTPStatusCode(), 0);
    }

    void connectionKind_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("secure");
        QTest::addColumn<int>("port");
        QTest::newRow("https") << "https://127.0.0.1/x" << false << true << 443;
        // Blanks in front are skipped and the letter case of the scheme is ignored, so the address
        // still counts as secure.
        QTest::newRow("HTTPS after blanks") << "  HTTPS://127.0.0.1/x" << false << true << 443;
        QTest::newRow("http") << "http://127.0.0.1/x" << false << false << 80;
        // Forcing changes the port along with the kind of connection: 443 in place of the 80 that
        // the same address gets above.
        QTest::newRow("forced") << "http://127.0.0.1/x" << true << true << 443;
    }
    void connectionKind()
    {
        QFETCH(QString, url);
        QFETCH(bool, force);
        QFETCH(bool, secure);
        QFETCH(int, port);
        HTTPSSocket client;
        // Has to be set before Get(), which is where the kind of connection and the port are
        // decided.
        client.ForceSecure = force;
        // The body is ignored on purpose: kind and port must be right whether or not a server
        // answers, and the 1 s limit keeps the attempt short.
        client.Get(url, 1);
        QCOMPARE(client.Secure(), secure);
        QCOMPARE(int(client.Port()), port);
    }
};

QTEST_GUILESS_MAIN(TestHttpClients)
#include "tst_httpclients.moc"
