/*
 * Checks the texts of the status panel, its rotation through the disk volumes, and how little it
 * lays out and repaints when a figure changes. Number patterns are tested straight on
 * StatusPanelText, the rest on real SystemStatusContainerControl widgets. The panel takes its
 * volumes from the shared Configuration, and its place in the rotation outlives a panel, so init()
 * resets both, and the default locale, before each case. Tests that count ticks stop the panel's
 * timer and call its action by hand, so that no tick of its own comes in between.
 */
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "platform/OutsideText.h"
#include "support/Clipping.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "ui/main/StatusPanelText.h"
#include "ui/main/SystemStatusContainerControl.h"

#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QtTest>

using namespace tavrin;

namespace {
// Counts the events of one type that reach the objects it watches.
struct EventCounter : QObject {
    explicit EventCounter(QEvent::Type type) : type(type) {}
    QEvent::Type type;
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // The comparison adds 1 for the watched type and 0 for any other.
        count += event->type() == type;
        // False lets the event go on to its object, so counting a paint or a layout request does
        // not hold it back.
        return false;
    }
};
} // namespace

class TestSystemStatusPanel : public QObject {
    Q_OBJECT

    TestHome mHome;

    // Puts a volume at the end of the shared configuration's list, which is the order the panel
    // shows them in. The pointer returned is the one in the list, so a test can change the sizes
    // later and the panel's next tick sees them.
    std::shared_ptr<Drive> AddDrive(const QString& name, qint64 total, qint64 free)
    {
        auto drive = std::make_shared<Drive>();
        drive->name = name;
        drive->totalSize = total;
        drive->bytesFree = free;
        Configuration::GetInstance()->drives.append(drive);
        return drive;
    }

private slots:
    void init()
    {
        // cpuUsesTheLocaleSeparator() leaves a German default behind; the patterns expected
        // elsewhere have a point.
        QLocale::setDefault(QLocale::c());
        Configuration::ResetForTests();
        SystemStatusContainerControl::ResetRotationForTests();
    }

    // Captions and figures show whole under every style and at larger fonts; at the usual size
    // the panel keeps its designed size and places.
    void labelsShowWholeUnderEveryLook_data() { AddLookRows(); }
    void labelsShowWholeUnderEveryLook()
    {
        QFETCH(QString, style);
        QFETCH(qreal, points);
        // Made before the window, so that the widgets are built under the style and font size of
        // the row.
        const AppliedLook look(style, points);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new SystemStatusContainerControl(&window);
        layout->addWidget(panel);
        panel->SetUploadRate("888.88 Kbps");
        panel->SetRam(987654321);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(ClippedLabels(&window).isEmpty(), qPrintable(ClippedLabels(&window).join("; ")));
        QVERIFY2(ClippedGroupBoxes(&window).isEmpty(), qPrintable(ClippedGroupBoxes(&window).join("; ")));
        // Larger fonts may need more room, so exact places are held at 9 points alone. There the
        // caption ends at 52 + 130 = 182 and the figure begins at 194, a gap of 12 pixels.
        if (points == 9.0) {
            QCOMPARE(panel->size(), QSize(300, 306));
            QCOMPARE(panel->FreeDiskSpaceLabel->geometry(), QRect(52, 228, 130, 20));
            QCOMPARE(panel->FreeDiskSpaceValue->geometry(), QRect(194, 228, 100, 20));
        }
    }

    // The text is formatted while the rows are made, so the test itself compares two finished
    // strings.
    void numberPatterns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cpu 12.346") << StatusPanelText::Cpu(12.346) << "12.35%";
        // A zero before the separator is left out, and the separator stays when no decimals
        // follow: .5 gives ".5%", 3 gives "3.%", and 0, with neither part, gives ".%".
        QTest::newRow("cpu .5") << StatusPanelText::Cpu(0.5) << ".5%";
        QTest::newRow("cpu 3") << StatusPanelText::Cpu(3) << "3.%";
        QTest::newRow("cpu 0") << StatusPanelText::Cpu(0) << ".%";
        // Disk percentages have one decimal where the processor figure has two: 45.678 becomes
        // "45.7%".
        QTest::newRow("percent 45.678") << StatusPanelText::DiskPercent(45.678) << "45.7%";
        QTest::newRow("percent 100") << StatusPanelText::DiskPercent(100) << "100.%";
        // Not a number, as 0 free of 0 total would give, makes an empty text.
        QTest::newRow("percent nan") << StatusPanelText::DiskPercent(qQNaN()) << "";
        // Sizes up to and including 10,000,000 bytes give an empty text; one byte more gives the
        // first figure, 10000001 / 1048576 = 9.54 MB.
        QTest::newRow("bytes 1e7") << StatusPanelText::DiskBytes(10000000) << "";
        QTest::newRow("bytes 1e7+1") << StatusPanelText::DiskBytes(10000001) << "9.54 MB";
        QTest::newRow("bytes 1e9") << StatusPanelText::DiskBytes(1000000000) << "953.67 MB";
        // The unit changes just above a power of ten, but the division is by a power of two, so a
        // figure can drop below one: 1000000001 / 1073741824 = .93 GB, while 1000000000 itself is
        // still 953.67 MB.
        QTest::newRow("bytes 1e9+1") << StatusPanelText::DiskBytes(1000000001) << ".93 GB";
        QTest::newRow("bytes 5e11") << StatusPanelText::DiskBytes(500000000000) << "465.66 GB";
        QTest::newRow("bytes 1e12") << StatusPanelText::DiskBytes(1000000000000) << "931.32 GB";
        // The same step at the next unit: 1000000000001 bytes are .91 TB, one byte fewer 931.32
        // GB.
        QTest::newRow("bytes 1e12+1") << StatusPanelText::DiskBytes(1000000000001) << ".91 TB";
        QTest::newRow("bytes 2e12") << StatusPanelText::DiskBytes(2000000000000) << "1.82 TB";
    }

    void numberPatterns()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    void cpuUsesTheLocaleSeparator()
    {
        QLocale::setDefault(QLocale(QLocale::German));
        QCOMPARE(StatusPanelText::Cpu(12.346), QString("12,35%"));
        // The disk percentage keeps its point under a German locale; the processor figure alone
        // follows the locale here.
        QCOMPARE(StatusPanelText::DiskPercent(45.678), QString("45.7%"));
    }

    void discovery_data()
    {
        QTest::addColumn<QVariantMap>("status");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("tip");
        // The value is working servers over methods: 3 methods less 1 error gives "2/3".
        QTest::newRow("one failing") << QVariantMap{{"discoveryEnabled", true}, {"discoveryMethods", 3},
                                                    {"discoveryErrors", QVariantMap{{"s1", "timeout"}}}}
                                     << "2/3" << "These discovery servers are unavailable:\ns1";
        // Three errors against two methods would give -1, so the working count stops at 0. The
        // names come in the map's key order, in which "<" sorts before the letters.
        QTest::newRow("more failing than methods")
            << QVariantMap{{"discoveryEnabled", true}, {"discoveryMethods", 2},
                           {"discoveryErrors", QVariantMap{{"a", 1}, {"b", 2}, {"<i>c</i>", 3}}}}
            << "0/2" << "These discovery servers are unavailable:\n<i>c</i>\na\nb";
        QTest::newRow("all working") << QVariantMap{{"discoveryEnabled", true}, {"discoveryMethods", 4}} << "4/4"
                                     << "All discovery servers are connected";
        // A status without a method count is taken as 0 methods, and the failing server is still
        // named.
        QTest::newRow("errors without methods") << QVariantMap{{"discoveryEnabled", true}, {"discoveryErrors", QVariantMap{{"x", 1}}}}
                                                << "0/0" << "These discovery servers are unavailable:\nx";
    }

    void discovery()
    {
        QFETCH(QVariantMap, status);
        QFETCH(QString, value);
        QFETCH(QString, tip);
        SystemStatusContainerControl panel;
        panel.SetDiscovery(status);
        QCOMPARE(panel.DiscoveryServersValues->text(), value);
        // The wording is compared as DiscoveryOf() gives it. The label's own tool tip may be
        // escaped for display, so the checks below ask just that it is set and holds no raw tag.
        QCOMPARE(StatusPanelText::DiscoveryOf(status).tip, tip);
        QVERIFY(!panel.DiscoveryServersValues->toolTip().isEmpty());
        // Server names from the daemon stay plain text in the tip.
        QVERIFY(!panel.DiscoveryServersValues->toolTip().contains("<i>"));
    }

    // The daemon's reason comes written out once, where it was read from its log (isolated, its
    // controls as codes); the tip says it as it came, with no code for a mark of the writer's own.
    void theEndedTipSaysTheReasonAsWritten_data()
    {
        QTest::addColumn<QString>("daemonsLine");
        QTest::addColumn<QString>("read");
        QTest::newRow("plain ASCII") << "tavrind: cannot load /x/config.xml: Premature end of document."
                                     << "tavrind: cannot load /x/config.xml: Premature end of document.";
        QTest::newRow("markup") << "tavrind: <b>bold</b> & more" << "tavrind: <b>bold</b> & more";
        // A right-to-left override and a tab are controls, so they show as their code points in
        // angle brackets and cannot reorder or space the tip.
        QTest::newRow("its own controls") << QStringLiteral("tavrind: a\u202Eb\tc") << "tavrind: a<U+202E>b<U+0009>c";
        // Isolates that come in the daemon's own line are written as codes, which keeps them apart
        // from the pair the tip puts around the reason.
        QTest::newRow("its own isolate") << QStringLiteral("tavrind: \u2068x\u2069") << "tavrind: <U+2068>x<U+2069>";
    }
    void theEndedTipSaysTheReasonAsWritten()
    {
        QFETCH(QString, daemonsLine);
        QFETCH(QString, read);
        SystemStatusContainerControl panel;
        panel.ShowDaemonAnswering(false);
        // The reason goes through OutsideText::Line() first, since the panel expects text already
        // written out; that is where the controls become codes.
        panel.ShowDaemonSilenceReason(OutsideText::Line(daemonsLine));
        // The tool tip is read as rich text, as it is shown. Had the reason not been escaped,
        // "<b>bold</b>" would turn into bold type and its tags would be missing from the plain
        // text.
        QTextDocument tip;
        tip.setHtml(panel.DaemonSilentLabel->toolTip());
        const QString shown = tip.toPlainText();
        // The reason stands between U+2068 and U+2069, an isolate, so its direction does not
        // affect the words before it. These two marks must come through as characters, not codes.
        QCOMPARE(shown, QStringLiteral("tavrind is not answering. It ended: \u2068") + read + QChar(0x2069));
    }

    void discoveryOffKeepsTheTip()
    {
        SystemStatusContainerControl panel;
        panel.SetDiscovery({{"discoveryEnabled", true}, {"discoveryMethods", 4}});
        const QString tip = panel.DiscoveryServersValues->toolTip();
        // Discovery is switched off while the status still names 4 methods: the value falls to
        // "0/0", but the tip from the first call stays, and so does the stored count of 4.
        panel.SetDiscovery({{"discoveryEnabled", false}, {"discoveryMethods", 4}});
        QCOMPARE(panel.DiscoveryServersValues->text(), QString("0/0"));
        QCOMPARE(panel.DiscoveryServersValues->toolTip(), tip);
        QCOMPARE(panel.mDiscoveryMethods, qint64(4));
    }

    void setters()
    {
        SystemStatusContainerControl panel;
        // The texts a new panel has before any setter is called.
        QCOMPARE(panel.UploadRateValue->text(), QString(". . ."));
        QCOMPARE(panel.RelayServersValue->text(), QString("1/1"));
        panel.SetUploadRate("12 Kbps");
        panel.SetDownloadRate("<b>3</b> bps");
        panel.SetCpu(0.5);
        panel.SetRam(1536000);
        QCOMPARE(panel.UploadRateValue->text(), QString("12 Kbps"));
        // A rate with tags in it must be shown letter for letter, which the label's plain text
        // format ensures.
        QCOMPARE(panel.DownloadRateValue->textFormat(), Qt::PlainText);
        QCOMPARE(panel.CpuValue->text(), QString(".5%"));
        // Memory is divided by powers of ten, unlike disk sizes: 1536000 / 1000000 rounds to 1.54
        // MB, where a division by 1048576 would give 1.46.
        QCOMPARE(panel.RamValue->text(), QString("1.54 MB"));
    }

    void diskRotation()
    {
        SystemStatusContainerControl panel;
        panel.DiskSpaceDisplayTimer->stop();
        // Runs the timer's action the given number of times and notes caption and figure after
        // each one.
        auto ticks = [&panel](int count) {
            QStringList seen;
            for (int i = 0; i < count; ++i) {
                panel.DiskSpaceDisplayTimer_Action();
                seen << panel.FreeDiskSpaceLabel->text() + "=" + panel.FreeDiskSpaceValue->text();
            }
            return seen;
        };
        // No volume: always the caption.
        QCOMPARE(ticks(2), (QStringList{"Disk Space Available=. . .", "Disk Space Available=. . ."}));

        // The ticks above may have moved the shared position, so the rotation starts afresh before
        // the volumes are added.
        SystemStatusContainerControl::ResetRotationForTests();
        AddDrive("A", 1000000000, 500000000);
        AddDrive("B", 4000000000, 10000001);
        // One round is six steps: the free percentage of A and B, the caption, their free bytes,
        // the caption again. The seventh tick is back at the start. For B, 10000001 of 4000000000
        // bytes is 0.25 percent, shown as ".3%".
        QCOMPARE(ticks(7), (QStringList{"A=50.%", "B=.3%", "Disk Space Available=. . .", "A=476.84 MB", "B=9.54 MB",
                                        "Disk Space Available=. . .", "A=50.%"}));
    }

    void unknownSizesHoldTheRotation()
    {
        SystemStatusContainerControl panel;
        panel.DiskSpaceDisplayTimer->stop();
        auto drive = AddDrive("C", 0, 0);
        // A marker text: if a tick wrote anything for the volume of unknown size, it would be
        // gone.
        panel.FreeDiskSpaceValue->setText("before");
        panel.DiskSpaceDisplayTimer_Action();
        panel.DiskSpaceDisplayTimer_Action();
        QCOMPARE(panel.FreeDiskSpaceValue->text(), QString("before"));
        drive->totalSize = 100000000;
        drive->bytesFree = 25000000;
        // With sizes known, the very next tick shows 25000000 / 100000000 as a percentage. That is
        // the first step of the round, so the two ticks before it did not advance.
        panel.DiskSpaceDisplayTimer_Action();
        QCOMPARE(panel.FreeDiskSpaceLabel->text(), QString("C"));
        QCOMPARE(panel.FreeDiskSpaceValue->text(), QString("25.%"));
    }

    void failingTickIsTracedAndDoesNotAdvance()
    {
        TraceReader::Start();
        SystemStatusContainerControl panel;
        panel.DiskSpaceDisplayTimer->stop();
        // A null entry makes the tick fail when it reaches it.
        Configuration::GetInstance()->drives.append(nullptr);
        panel.DiskSpaceDisplayTimer_Action();
        panel.DiskSpaceDisplayTimer_Action();
        const QStringList lines = TraceReader::Texts().filter("DiskSpaceDisplayTimer");
        // Two ticks, two errors: the second tick met the same entry. Had the first moved on, the
        // second would have shown the caption and traced nothing.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith("ERROR: "));
        QVERIFY(lines.at(0).endsWith(" in SystemStatusContainerControl.DiskSpaceDisplayTimer.Action"));
    }

    void aChangedValueRepaintsOnlyItsLabel()
    {
        SystemStatusContainerControl panel;
        panel.DiskSpaceDisplayTimer->stop();
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* box = panel.findChild<QGroupBox*>();
        QVERIFY(box);

        // Installed once the panel is exposed, so paints before this point do not count.
        EventCounter boxPaints(QEvent::Paint), labelPaints(QEvent::Paint);
        box->installEventFilter(&boxPaints);
        panel.CpuValue->installEventFilter(&labelPaints);

        for (int i = 1; i <= 3; ++i) {
            panel.SetCpu(i * 10.5);
            // Each paint is awaited before the next value is set, because Qt merges pending
            // updates of a widget into one paint and the count would fall behind.
            QTRY_COMPARE(labelPaints.count, i);
        }
        // Qt paints what lies behind a child that is not opaque, so a label without its own filled
        // background would bring the box a paint too.
        QCOMPARE(boxPaints.count, 0);

        // The label's background is the box's tint itself: the panel looks as it did.
        const QImage shot = panel.grab().toImage();
        // The label's place is relative to the box; the box's position is added to find it in the
        // picture of the panel.
        const QRect label = panel.CpuValue->geometry().translated(box->pos());
        // Both points are in the same pixel column, one just inside the label's top right corner
        // and one 4 pixels above the label, on the box itself. Equal colours mean the label's edge
        // does not show.
        const QPoint insideLabel = label.topRight() + QPoint(-1, 1);
        const QPoint besideLabel = QPoint(label.right() - 1, label.top() - 4);
        QCOMPARE(shot.pixelColor(insideLabel), shot.pixelColor(besideLabel));
    }

    void aChangedFigureLaysNothingOutAgain()
    {
        // The panel in a window with a layout, as in the main window.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* panel = new SystemStatusContainerControl;
        layout->addWidget(panel);
        panel->DiskSpaceDisplayTimer->stop();
        AddDrive("A volume with a long name", 1000000000, 500000000);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QSize windowSize = window.size();
        const QRect valueRect = panel->CpuValue->geometry();

        // A label whose size hint changes normally makes Qt post a LayoutRequest to its parent.
        // Box, panel and window are watched, so a request is seen at whichever level it arrives.
        EventCounter layouts(QEvent::LayoutRequest);
        auto* box = panel->findChild<QGroupBox*>();
        // The element type is spelled out because the three pointers have different types and none
        // could be deduced.
        for (QObject* watched : std::initializer_list<QObject*>{box, panel, &window})
            watched->installEventFilter(&layouts);
        EventCounter paints(QEvent::Paint);
        panel->FreeDiskSpaceLabel->installEventFilter(&paints);

        panel->SetCpu(98.765);
        panel->SetRam(987654321098);
        // Texts much wider than their place, and the empty one below, would change the size hint
        // of an ordinary label the most.
        panel->SetUploadRate("123456789 Kbps, far wider than its place");
        panel->SetDownloadRate("");
        // The tick puts the long volume name in the caption. It comes last, so the paint awaited
        // below follows the other changes too.
        panel->DiskSpaceDisplayTimer_Action();
        // Painted once the posted requests of these changes have all been delivered.
        QTRY_VERIFY(paints.count > 0);
        QCOMPARE(panel->FreeDiskSpaceLabel->text(), QString("A volume with a long name"));
        QCOMPARE(layouts.count, 0);
        QCOMPARE(window.size(), windowSize);
        QCOMPARE(panel->CpuValue->geometry(), valueRect);
    }
};

QTEST_MAIN(TestSystemStatusPanel)
#include "tst_systemstatuspanel.moc"
