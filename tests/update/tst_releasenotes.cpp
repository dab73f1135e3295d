#include "support/StandinServices.h"
#include "update/UpdateInformation.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

using Updater::UpdateInformation;

class TestReleaseNotes : public QObject {
    Q_OBJECT
private:
    StandinServices mServices;

    int requestsTo(const QString& path)
    {
        int count = 0;
        for (const auto& request : mServices.updateRequests())
            count += request.toObject().value("path").toString() == path ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase() { QVERIFY2(mServices.start(), qPrintable(mServices.errorString())); }

    void blankNotesShowNoInformation_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::newRow("empty") << "";
        QTest::newRow("white space") << " \n\t ";
    }
    void blankNotesShowNoInformation()
    {
        QFETCH(QString, notes);
        UpdateInformation entry;
        entry.SetReleaseNotes(notes);
        QCOMPARE(entry.ReleaseNotes(), QStringLiteral("<b>NO UPDATE INFORMATION</b>"));
        QCOMPARE(entry.DisplayReleaseNotes(), entry.ReleaseNotes());
    }

    // Notes that do not begin with an address are kept as they are and fetch nothing.
    void notesWithoutALeadingAddress_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::newRow("address without line break") << mServices.url("/updates/notes/utf8");
        QTest::newRow("address after a tab") << "\t" + mServices.url("/updates/notes/utf8") + "\n<p>x</p>";
        QTest::newRow("address inside the text") << "<p>see " + mServices.url("/updates/notes/utf8") + "</p>\n";
    }
    void notesWithoutALeadingAddress()
    {
        QFETCH(QString, notes);
        const int before = requestsTo("/updates/notes/utf8");
        UpdateInformation entry;
        QSignalSpy received(&entry, &UpdateInformation::ReleaseNotesReceived);
        entry.SetReleaseNotes(notes);
        QCOMPARE(entry.ReleaseNotes(), notes);
        QVERIFY(!received.wait(300));
        QCOMPARE(requestsTo("/updates/notes/utf8"), before);
    }

    void notesFetchedFromALeadingAddress_data()
    {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("stored");
        QTest::newRow("first line") << "  " + mServices.url("/updates/notes/utf8") + "  \r\n  <p>Until then</p>  "
                                    << "<p>Until then</p>";
        QTest::newRow("comment") << "<!-- " + mServices.url("/updates/notes/utf8") + " --> <p>Inline</p>"
                                 << "<p>Inline</p>";
        QTest::newRow("capital scheme") << mServices.url("/updates/notes/utf8").replace("http", "HTTP") + "\n"
                                        << "";
    }
    void notesFetchedFromALeadingAddress()
    {
        QFETCH(QString, notes);
        QFETCH(QString, stored);
        UpdateInformation entry;
        QSignalSpy received(&entry, &UpdateInformation::ReleaseNotesReceived);
        entry.SetReleaseNotes(notes);
        QCOMPARE(entry.ReleaseNotes(), stored);
        QCOMPARE(entry.DisplayReleaseNotes(), stored);
        QVERIFY(received.wait(HangGuard::Ms()));
        QTest::qWait(100);
        QCOMPARE(received.count(), 1);   // announced once
        QVERIFY(entry.DisplayReleaseNotes().contains(QString::fromUtf8("Gr\xc3\xbc\xc3\x9f" "e")));
        QCOMPARE(entry.ReleaseNotesFromURL(), entry.DisplayReleaseNotes());
        QCOMPARE(entry.ReleaseNotes(), stored);
    }

    void pageCharsets_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ISO-8859-1 declared") << "/updates/notes/latin1" << QString::fromUtf8("Caf\xc3\xa9 cr\xc3\xa8me");
        QTest::newRow("unknown charset read as UTF-8") << "/updates/notes/unknown-charset"
                                                       << QString::fromUtf8("Caf\xc3\xa9 fetched");
    }
    void pageCharsets()
    {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        UpdateInformation entry;
        QSignalSpy received(&entry, &UpdateInformation::ReleaseNotesReceived);
        entry.SetReleaseNotes(mServices.url(path) + "\n");
        QVERIFY(received.wait(HangGuard::Ms()));
        QVERIFY2(entry.DisplayReleaseNotes().contains(expected), qPrintable(entry.DisplayReleaseNotes()));
    }

    void failedOrErrorPages_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("used");
        QTest::newRow("404 changes nothing") << "/updates/status/404" << false;
        QTest::newRow("500 with a body is used") << "/updates/status/500" << true;
        QTest::newRow("nothing listening") << "" << false;
    }
    void failedOrErrorPages()
    {
        QFETCH(QString, path);
        QFETCH(bool, used);
        UpdateInformation entry;
        QSignalSpy received(&entry, &UpdateInformation::ReleaseNotesReceived);
        const QString address = path.isEmpty() ? QStringLiteral("http://127.0.0.1:1/notes") : mServices.url(path);
        entry.SetReleaseNotes(address + "\n<p>Stored</p>");
        QCOMPARE(received.wait(used ? 5000 : 800), used);
        QCOMPARE(entry.DisplayReleaseNotes(), used ? QStringLiteral("<html><body>status 500</body></html>")
                                                   : QStringLiteral("<p>Stored</p>"));
    }

    void pictureIsFetchedAndScaled_data()
    {
        QTest::addColumn<int>("scale");
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("scale 2") << 2 << QSize(200, 100) << QSize(100, 50);
        QTest::newRow("scale 3 drops the fraction") << 3 << QSize(100, 100) << QSize(33, 33);
        QTest::newRow("scale 1") << 1 << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("scale 0") << 0 << QSize(200, 100) << QSize(200, 100);
    }
    void pictureIsFetchedAndScaled()
    {
        QFETCH(int, scale);
        QFETCH(QSize, pixels);
        QFETCH(QSize, shown);
        UpdateInformation entry;
        entry.ImageScale = scale;
        entry.ImageURL = mServices.url(QStringLiteral("/updates/picture.png?w=%1&h=%2").arg(pixels.width()).arg(pixels.height()));
        QSignalSpy received(&entry, &UpdateInformation::ImageReceived);
        QVERIFY(entry.Image().isNull());
        QVERIFY(received.wait(HangGuard::Ms()));
        QCOMPARE(received.count(), 1);
        QCOMPARE(entry.Image().size(), pixels);   // full pixels kept
        QCOMPARE(entry.ImageDisplaySize(), shown);
        const int before = requestsTo("/updates/picture.png");
        QVERIFY(!entry.Image().isNull());   // no further request once it is there
        QCOMPARE(requestsTo("/updates/picture.png"), before);
    }

    void pictureRequests()
    {
        UpdateInformation blank;
        blank.ImageURL = "   ";
        const int before = requestsTo("/updates/picture.png");
        QVERIFY(blank.Image().isNull());

        UpdateInformation missing;
        missing.ImageURL = mServices.url("/updates/status/404");
        QSignalSpy received(&missing, &UpdateInformation::ImageReceived);
        missing.Image();
        QVERIFY(!received.wait(500));

        // A body that is no picture leaves the entry without one.
        UpdateInformation notAPicture;
        notAPicture.ImageURL = mServices.url("/updates/status/200");
        QSignalSpy none(&notAPicture, &UpdateInformation::ImageReceived);
        notAPicture.Image();
        QVERIFY(!none.wait(500));
        QVERIFY(notAPicture.Image().isNull());
        QCOMPARE(requestsTo("/updates/picture.png"), before);
    }
};

QTEST_MAIN(TestReleaseNotes)
#include "tst_releasenotes.moc"
