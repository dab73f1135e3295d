// What a page of the web-view helper prints on its console stays off the terminal: it goes to the
// web engine's logging category, shown only when the logging rules ask for it.

#include "WebEngineSignInView.h"

#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QtTest>

namespace {

struct Line {
    QString category;
    QString text;
};

QList<Line>& Lines()
{
    static QList<Line> lines;
    return lines;
}
QtMessageHandler gPreviousHandler = nullptr;
// Every message that would reach the terminal.
void Record(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Lines() << Line{QString::fromLatin1(context.category), text};
    gPreviousHandler(type, context, text);
}

} // namespace

class TestConsolePage : public QObject {
    Q_OBJECT

private slots:
    void aPagesConsoleLinesGoToTheEnginesCategory_data();
    void aPagesConsoleLinesGoToTheEnginesCategory();
};

void TestConsolePage::aPagesConsoleLinesGoToTheEnginesCategory_data()
{
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("shown");
    QTest::newRow("by default, an error") << QString() << "error" << false;
    QTest::newRow("by default, a warning") << QString() << "warn" << false;
    QTest::newRow("by default, a line") << QString() << "log" << false;
    QTest::newRow("information asked for, an error") << "tavrin.webengine.info=true" << "error" << true;
    QTest::newRow("information asked for, a warning") << "tavrin.webengine.info=true" << "warn" << true;
    QTest::newRow("information asked for, a line") << "tavrin.webengine.info=true" << "log" << false;
    QTest::newRow("debug asked for, a line") << "tavrin.webengine.debug=true" << "log" << true;
}

void TestConsolePage::aPagesConsoleLinesGoToTheEnginesCategory()
{
    QFETCH(QString, rules);
    QFETCH(QString, call);
    QFETCH(bool, shown);
    QLoggingCategory::setFilterRules(rules);
    Lines().clear();
    gPreviousHandler = qInstallMessageHandler(Record);
    const auto restore = qScopeGuard([] {
        qInstallMessageHandler(gPreviousHandler);
        QLoggingCategory::setFilterRules(QString());
    });

    // The sign-in window's page, as the helper makes it.
    WebEngineSignInView view(nullptr);
    QSignalSpy loaded(view.page(), &QWebEnginePage::loadFinished);
    view.page()->setHtml(QStringLiteral("<html><body>page</body></html>"), QUrl(QStringLiteral("http://127.0.0.1/")));
    QVERIFY(loaded.wait(HangGuard::Ms()));
    QVERIFY(loaded.first().first().toBool());

    const QString marker = QStringLiteral("marker of console.") + call;
    // The page tells the engine of its console line before its new title.
    view.page()->runJavaScript(QStringLiteral("console.%1('%2'); document.title = 'logged';").arg(call, marker));
    QTRY_COMPARE_WITH_TIMEOUT(view.page()->title(), QStringLiteral("logged"), 20000);
    const auto withMarker = [&marker] {
        QList<Line> found;
        for (const Line& line : Lines())
            if (line.text.contains(marker))
                found << line;
        return found;
    };
    if (!shown) {
        QVERIFY2(withMarker().isEmpty(), qPrintable(withMarker().value(0).category + ": " + withMarker().value(0).text));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(withMarker().size(), 1, 10000);
    QCOMPARE(withMarker().first().category, QStringLiteral("tavrin.webengine"));
}

QTEST_MAIN(TestConsolePage)
#include "tst_consolepage.moc"
