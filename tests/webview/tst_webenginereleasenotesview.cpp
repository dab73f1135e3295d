#include "support/StandinServices.h"
#include "WebEngineReleaseNotesView.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWidget>
#include <QtTest>

// The release notes come from outside: the real viewer runs no script of theirs, fetches nothing
// they name and asks the window before going anywhere.
class TestWebEngineReleaseNotesView : public QObject {
    Q_OBJECT
private:
    StandinServices mServices;

    int pictureRequests()
    {
        int count = 0;
        for (const auto& request : mServices.updateRequests())
            count += request.toObject().value("path").toString() == "/updates/picture.png" ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase() { QVERIFY2(mServices.start(), qPrintable(mServices.errorString())); }

    void notesAreShownInertly()
    {
        QWidget window;
        window.resize(400, 300);
        Updater::WebEngineReleaseNotesView view(&window);
        view.widget()->setGeometry(0, 0, 400, 300);
        QStringList asked;
        // The filter returns true to cancel. Its first call finds allow true, returns false and
        // clears it, so the notes load; the second call returns true.
        bool allow = true;
        view.setNavigationFilter([&](const QUrl& url) {
            asked << url.toString();
            const bool cancel = !allow;
            allow = false;
            return cancel;
        });
        QVERIFY(!view.page());
        window.show();
        const QString picture = mServices.url("/updates/picture.png?w=3&h=3");
        view.setHtml("<html><head><title>notes</title></head><body><p>New</p><img src=\"" + picture
                     + "\"><iframe src=\"" + mServices.url("/updates/notes/utf8") + "\"></iframe>"
                       "<script>document.title = 'script ran';</script></body></html>");
        QVERIFY(view.page());
        // The page is null until setHtml, so the spy can't be attached sooner.
        QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
        QVERIFY(loaded.wait(HangGuard::Ms()));
        QCOMPARE(asked.size(), 1);
        // Nothing signals a fetch that never happens, so a late one gets 300 ms to show up before
        // the checks.
        QTest::qWait(300);
        QCOMPARE(view.page()->title(), QStringLiteral("notes"));
        QCOMPARE(pictureRequests(), 0);
        QCOMPARE(mServices.updateRequests().size(), 0);

        // A later navigation is put to the window, which cancels it here.
        const QUrl shown = view.page()->url();
        // Loading through the page itself, not the view, shows that the filter still gets asked.
        view.page()->load(QUrl(mServices.url("/updates/notes/latin1")));
        QTRY_COMPARE(asked.size(), 2);
        QCOMPARE(asked.last(), mServices.url("/updates/notes/latin1"));
        QTest::qWait(300);
        QCOMPARE(view.page()->url(), shown);
        QCOMPARE(mServices.updateRequests().size(), 0);
    }
};

QTEST_MAIN(TestWebEngineReleaseNotesView)
#include "tst_webenginereleasenotesview.moc"
