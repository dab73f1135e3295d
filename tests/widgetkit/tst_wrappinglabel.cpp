// A box's message lays its text out when the text, its width or its look changes, and then
// rests: with a box up the application does no work. A run with no place to break still breaks
// at the edge after every such change.
#include "widgetkit/WrappingLabel.h"

#include "platform/OutsideText.h"
#include "widgetkit/AlertBox.h"
#include "widgetkit/MessageBoxes.h"

#include "support/DrawnLines.h"
#include "support/ScriptedAnswerer.h"

#include <QAbstractTextDocumentLayout>
#include <QDialog>
#include <QSignalSpy>
#include <QTextDocument>
#include <QTimer>
#include <QtTest>

#include <memory>

using tavrin::AlertType;
using tavrin::OutsideText;
using tavrin::WrappingLabel;

namespace {
// Counts, while it lives, the paints of a label and the layouts of its text.
class WorkCount : public QObject {
public:
    explicit WorkCount(QLabel* label)
    {
        label->installEventFilter(this);
        // The text document of a selectable label, which lays the text out.
        if (auto* document = label->findChild<QTextDocument*>())
            connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this, [this] { ++layouts; });
    }
    int paints = 0;
    int layouts = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Lets the event loop run for as many ticks of a short timer.
bool runTicks(int ticks)
{
    QTimer timer;
    timer.setInterval(10);
    QSignalSpy ticked(&timer, &QTimer::timeout);
    timer.start();
    return QTest::qWaitFor([&] { return ticked.count() >= ticks; }, 20000);
}

// What the label did over a stretch of the loop, once it had been drawn and had settled.
struct AtRest {
    bool drawn = false;
    int paints = -1;
    int layouts = -1;
};

AtRest watchAtRest(QLabel* label, int ticks)
{
    AtRest rest;
    WorkCount count(label);
    rest.drawn = QTest::qWaitFor([&] { return count.paints > 0; }, 5000) && runTicks(3);
    const int paints = count.paints;
    const int layouts = count.layouts;
    if (rest.drawn && runTicks(ticks)) {
        rest.paints = count.paints - paints;
        rest.layouts = count.layouts - layouts;
    }
    return rest;
}

QString longPath()
{
    return QLatin1Char('/') + QString(300, QLatin1Char('q'));
}
} // namespace

class TestWrappingLabel : public QObject {
    Q_OBJECT
private slots:
    // Every box that quotes outside text or grows to hold its message, up through the modal
    // seam: once drawn, neither its message is painted again nor its text laid out, however long
    // it stays up.
    void aBoxThatIsUpDoesNoWork_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("message");
        QString errorLines;
        for (int line = 0; line < 6; ++line)
            errorLines += QLatin1Char('\n')
                          + OutsideText::Line(QStringLiteral("2026-03-01 10:00:0%1 FATAL: cannot open the index database "
                                                             "%2: disk I/O error")
                                                  .arg(line)
                                                  .arg(longPath()));
        const QString cannotStart = QStringLiteral("tavrin cannot start tavrind, the sync daemon.\n\n");
        QTest::newRow("start-up failure")
            << "question"
            << cannotStart + QStringLiteral("tavrind exits as soon as it starts. Its last error lines (")
                   + OutsideText::Path(QStringLiteral("/home/user/.local/share/tavrin/Library/Logs/tavrind-error.log"))
                   + QStringLiteral("):") + errorLines;
        QTest::newRow("port taken")
            << "held port"
            << cannotStart
                   + QStringLiteral("Port 8384, which tavrind needs, is taken by another program: %1 (process 4242).")
                         .arg(OutsideText::Path(longPath()))
                   + QStringLiteral("\n\nThe start goes on by itself once the port is free.");
        QTest::newRow("refusal with a keeper's cause")
            << "alert of a kind"
            << QStringLiteral("The change was not made.\n\ntavrin-keeper cannot start ") + OutsideText::Path(longPath())
                   + QStringLiteral(": Permission denied");
        QTest::newRow("alert grown for a whole path")
            << "alert box" << QStringLiteral("Cannot open ") + OutsideText::Visible(longPath());
        QTest::newRow("sign-in error") << "sign-in" << QStringLiteral("Unable to log in to tavrin.");
    }
    void aBoxThatIsUpDoesNoWork()
    {
        QFETCH(QString, box);
        QFETCH(QString, message);
        ScriptedAnswerer user;
        AtRest rest;
        user.Queue([&](QDialog& dialog) {
            if (auto* label = dialog.findChild<WrappingLabel*>())
                rest = watchAtRest(label, 20);
        });
        if (box == "question")
            tavrin::MessageBoxes::ShowQuestion(message, QStringLiteral("Try Again"), QStringLiteral("Quit"), AlertType::Stop);
        else if (box == "held port")
            tavrin::MessageBoxes::AskOfKind(QStringLiteral("test.port-held"), message, QStringLiteral("Try Again"),
                                            QStringLiteral("Quit"), AlertType::Stop);
        else if (box == "alert of a kind")
            tavrin::MessageBoxes::ShowAlertOfKind(QStringLiteral("test.refusal"), AlertType::Warning, message);
        else if (box == "alert box")
            tavrin::AlertBox(message, AlertType::Warning);
        else
            tavrin::MessageBoxes::ShowLoginErrorAlert(message, true);
        QCOMPARE(user.dialogs.size(), 1);
        QCOMPARE(user.dialogs.first().labels, QStringList{message});
        QVERIFY(rest.drawn);
        QCOMPARE(rest.layouts, 0);
        QCOMPARE(rest.paints, 0);
    }

    // After a change of its text, its width, its font, its margin or indent, its wrapping set
    // again, or the same text after clear(), the label lays its text out once more, breaking a
    // long run at its new edge, and rests again.
    void aChangeLaysTheTextOutAgain_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("new text") << "text";
        QTest::newRow("narrower") << "narrower";
        QTest::newRow("wider") << "wider";
        QTest::newRow("larger font") << "font";
        QTest::newRow("wrapping set again") << "setWordWrap";
        QTest::newRow("margin") << "setMargin";
        QTest::newRow("indent") << "setIndent";
        QTest::newRow("the same text after clear()") << "clear";
    }
    void aChangeLaysTheTextOutAgain()
    {
        QFETCH(QString, change);
        const QString message = QStringLiteral("Cannot open ") + OutsideText::Visible(longPath());
        QWidget window;
        window.setFixedSize(520, 600);
        auto* label = new WrappingLabel(&window);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setText(change == "text" ? QStringLiteral("Short.") : message);
        label->setGeometry(20, 20, change == "wider" ? 240 : 404, 560);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(watchAtRest(label, 5).layouts, 0);

        WorkCount count(label);
        if (change == "text")
            label->setText(message);
        else if (change == "narrower")
            label->resize(240, label->height());
        else if (change == "wider")
            label->resize(404, label->height());
        else if (change == "setWordWrap")
            label->setWordWrap(true);
        else if (change == "setMargin")
            label->setMargin(6);
        else if (change == "setIndent")
            label->setIndent(12);
        else if (change == "clear") {
            label->clear();
            label->setText(message);
        } else
            label->setFont([&] {
                QFont font = label->font();
                font.setPointSizeF(font.pointSizeF() * 1.5);
                return font;
            }());
        const int needed = LinesNeeded(*label);
        QVERIFY(needed >= 3);
        const int drawn = DrawnLines(window, label->geometry());
        QVERIFY2(drawn >= needed, qPrintable(QStringLiteral("%1 lines drawn, %2 needed").arg(drawn).arg(needed)));
        // clear() drops the text's document, whose layouts the count followed.
        QVERIFY(count.layouts > 0 || change == "clear");
        const AtRest rest = watchAtRest(label, 10);
        QCOMPARE(rest.layouts, 0);
        QCOMPARE(label->text(), message);
    }
};

QTEST_MAIN(TestWrappingLabel)

#include "tst_wrappinglabel.moc"
