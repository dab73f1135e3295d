// The release notes through the web-view helper program: the window's filter decides every
// navigation the page wants, nothing the notes name is fetched, and the helper starts only with
// the first page and ends with the viewer.

#include "common/WebViewHelperProcess.h"
#include "support/StandinServices.h"
#include "update/window/HelperReleaseNotesView.h"

#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <csignal>

class TestHelperReleaseNotesView : public QObject {
    Q_OBJECT
private:
    StandinServices mServices;

private slots:
    void initTestCase()
    {
        tavrin::WebViewHelperProcess::SetProgramForTests(QStringLiteral(TAVRIN_WEBVIEW_PROGRAM));
        QVERIFY2(mServices.start(), qPrintable(mServices.errorString()));
    }

    void theWindowDecidesEveryNavigation()
    {
        QWidget window;
        auto* view = new Updater::HelperReleaseNotesView(&window, &window);
        QStringList asked;
        int allowed = 1;   // the page's own load
        bool allowNext = false;
        view->setNavigationFilter([&](const QUrl& url) {
            asked << url.toString();
            if (allowed > 0) {
                --allowed;
                return false;
            }
            if (allowNext) {
                allowNext = false;
                return false;
            }
            return true;
        });
        QSignalSpy errors(view, &Updater::ReleaseNotesView::loadError);
        QCOMPARE(view->helperProcessID(), 0);

        // The page wants to go elsewhere at once; the window says no.
        const QString elsewhere = mServices.url("/updates/notes/latin1");
        allowNext = false;
        view->setHtml("<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + elsewhere
                      + "\"></head><body><p>New</p><img src=\"" + mServices.url("/updates/picture.png?w=3&h=3")
                      + "\"></body></html>");
        QVERIFY(view->helperProcessID() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 2, 30000);
        QCOMPARE(asked.first(), QStringLiteral("about:blank"));
        QCOMPARE(asked.last(), elsewhere);
        QCOMPARE(mServices.updateRequests().size(), 0);

        // Allowed, the navigation goes on in the helper, where nothing is fetched: a load error.
        allowed = 1;
        allowNext = true;
        errors.clear();
        view->setHtml("<html><head><meta http-equiv=\"refresh\" content=\"0;url=" + elsewhere
                      + "\"></head><body></body></html>");
        QTRY_COMPARE_WITH_TIMEOUT(asked.size(), 4, 30000);
        QCOMPARE(asked.last(), elsewhere);
        errors.clear();
        QVERIFY(errors.wait(HangGuard::Ms()));
        QCOMPARE(mServices.updateRequests().size(), 0);

        // The helper ends with the viewer.
        const qint64 helper = view->helperProcessID();
        QVERIFY(::kill(pid_t(helper), 0) == 0);
        delete view;
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(helper), 0) != 0, 10000);
    }

    void noHelperWhenTheWindowRefusesThePage()
    {
        QWidget window;
        Updater::HelperReleaseNotesView view(&window);
        view.setNavigationFilter([](const QUrl&) { return true; });
        view.setHtml(QStringLiteral("<p>notes</p>"));
        QCOMPARE(view.helperProcessID(), 0);
    }
};

QTEST_MAIN(TestHelperReleaseNotesView)
#include "tst_helperreleasenotesview.moc"
