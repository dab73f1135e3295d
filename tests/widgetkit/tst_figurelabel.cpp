#include "widgetkit/FigureLabel.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QProxyStyle>
#include <QScreen>
#include <QtTest>

#include <memory>

using tavrin::FigureLabel;

namespace {
// Counts the texts the style draws: a picture kept is a text not drawn.
struct CountingStyle : QProxyStyle {
    int drawn = 0;
    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& palette, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override
    {
        ++const_cast<CountingStyle*>(this)->drawn;
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, role);
    }
};

// Counts the paints of the widgets it watches.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The largest difference of one colour channel between two images of the same size.
int LargestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = qMax(largest, qMax(qAbs(p.red() - q.red()), qMax(qAbs(p.green() - q.green()), qAbs(p.blue() - q.blue()))));
        }
    }
    return largest;
}
} // namespace

class TestFigureLabel : public QObject {
    Q_OBJECT
private slots:
    // Side by side over the same background, a figure label and a QLabel show the same pixels.
    void looksAsQLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ownBackground");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("tolerance");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        // A clear picture is blended: a step of rounding is allowed at the glyphs' edges.
        QTest::newRow("own plain background") << "12.5 MB/s" << true << left << true << 0;
        QTest::newRow("parent's background") << "12.5 MB/s" << false << left << true << 2;
        QTest::newRow("right aligned") << "98.3 %" << true << int(Qt::AlignRight | Qt::AlignTop) << true << 0;
        QTest::newRow("disabled") << ". . ." << true << left << false << 0;
        QTest::newRow("right-to-left text") << QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd 5") << true << left << true << 0;
        QTest::newRow("wider than the label") << "Available disk space on every volume" << false << left << true << 2;
    }

    void looksAsQLabel()
    {
        QFETCH(QString, text);
        QFETCH(bool, ownBackground);
        QFETCH(int, alignment);
        QFETCH(bool, enabled);
        QFETCH(int, tolerance);
        QWidget parent;
        parent.resize(120, 60);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(214, 222, 230));
        parent.setPalette(palette);
        parent.setAutoFillBackground(true);
        auto* plain = new QLabel(text, &parent);
        auto* figure = new FigureLabel(QStringLiteral("7.5 GB"), &parent);
        plain->setTextFormat(Qt::PlainText);
        int top = 5;
        for (QLabel* label : {plain, static_cast<QLabel*>(figure)}) {
            label->setGeometry(10, top, 100, 20);
            label->setAlignment(Qt::Alignment(alignment));
            label->setEnabled(enabled);
            if (ownBackground) {
                QPalette own = label->palette();
                own.setColor(QPalette::Window, QColor(240, 236, 226));
                label->setPalette(own);
                label->setAutoFillBackground(true);
            }
            top += 30;
        }
        const QImage shown = parent.grab().toImage();
        const QImage ofPlain = shown.copy(plain->geometry());
        // Drawn fresh, drawn into its picture when it comes back, then copied from the picture:
        // every time it looks the same.
        for (int round = 0; round < 3; ++round) {
            figure->setText(text);
            const QImage ofFigure = parent.grab().toImage().copy(figure->geometry());
            QVERIFY2(LargestDifference(ofPlain, ofFigure) <= tolerance, qPrintable(QString::number(round)));
            figure->setText(QStringLiteral("7.5 GB"));
            parent.grab();
        }
    }

    // On the screen, through the window's own painting: a figure label over its own plain
    // background paints every pixel itself, and one that loses that background shows what lies
    // beneath it again, as a QLabel does.
    void onScreenAsQLabel()
    {
        QWidget window;
        window.resize(140, 70);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(214, 222, 230));
        window.setPalette(palette);
        auto* plain = new QLabel(&window);
        auto* figure = new FigureLabel(QString(), &window);
        plain->setTextFormat(Qt::PlainText);
        plain->setGeometry(10, 5, 120, 20);
        figure->setGeometry(10, 40, 120, 20);
        PaintCounter counter;
        plain->installEventFilter(&counter);
        figure->installEventFilter(&counter);
        auto setBoth = [&](auto&& change) {
            change(plain);
            change(static_cast<QLabel*>(figure));
        };
        setBoth([](QLabel* label) {
            QPalette own = label->palette();
            own.setColor(QPalette::Window, QColor(240, 236, 226));
            label->setPalette(own);
            label->setAutoFillBackground(true);
        });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto sameOnScreen = [&] {
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            return !screen.isNull() && LargestDifference(screen.copy(plain->geometry()), screen.copy(figure->geometry())) == 0;
        };
        for (const char* text : {"62.3 MB", ". . .", "61.9 MB", ". . .", "62.3 MB", ". . .", "", "4.07%"}) {
            const int before = counter.paints;
            setBoth([text](QLabel* label) { label->setText(QString::fromLatin1(text)); });
            QTRY_VERIFY(counter.paints >= before + 2);
            QVERIFY2(sameOnScreen(), text);
        }
        const int before = counter.paints;
        setBoth([](QLabel* label) { label->setAutoFillBackground(false); });
        QTRY_VERIFY(counter.paints >= before + 2);
        // Blended over the window: a step of rounding at the glyphs' edges, the background exact.
        QTRY_VERIFY([&] {
            const QImage screen = window.screen()->grabWindow(window.winId()).toImage();
            const QImage ofPlain = screen.copy(plain->geometry());
            const QImage ofFigure = screen.copy(figure->geometry());
            return LargestDifference(ofPlain, ofFigure) <= 2 && ofFigure.pixelColor(119, 0) == QColor(214, 222, 230);
        }());
    }

    // A text shown for the first time is drawn straight; once it comes back it is drawn into a
    // picture kept, and copied from then on.
    void drawsOnlyTextsNotKept()
    {
        auto* style = new CountingStyle;
        FigureLabel label(QStringLiteral("a"));
        std::unique_ptr<QStyle> owner(style);
        label.setStyle(style);
        label.resize(100, 20);
        auto drawsFor = [&](const QString& text) {
            const int before = style->drawn;
            label.setText(text);
            label.grab();
            return style->drawn - before;
        };
        for (const char* text : {"a", "b", "a", "b"})
            QCOMPARE(drawsFor(QString::fromLatin1(text)), 1);
        QCOMPARE(label.picturesKept(), 2);
        for (const char* text : {"a", "b", "a"})
            QCOMPARE(drawsFor(QString::fromLatin1(text)), 0);

        // Texts that never come back keep no picture, and do not push out the kept ones.
        for (int i = 0; i < 3 * FigureLabel::kMostSeen; ++i)
            QCOMPARE(drawsFor(QString::number(i)), 1);
        QCOMPARE(label.picturesKept(), 2);
        QCOMPARE(drawsFor(QStringLiteral("b")), 0);

        // Of more texts than are kept, the one shown longest ago is drawn again; the ones shown
        // lately are copied.
        for (int i = 0; i < FigureLabel::kMostPictures; ++i) {
            drawsFor(QStringLiteral("t%1").arg(i));
            drawsFor(QStringLiteral("b"));
            QCOMPARE(drawsFor(QStringLiteral("t%1").arg(i)), 1);
        }
        QCOMPARE(label.picturesKept(), FigureLabel::kMostPictures);
        QCOMPARE(drawsFor(QStringLiteral("a")), 1);
        QCOMPARE(drawsFor(QStringLiteral("b")), 0);
        QCOMPARE(drawsFor(QStringLiteral("t%1").arg(FigureLabel::kMostPictures - 1)), 0);

        // Shown as anything but one line of plain text, it paints as QLabel and keeps nothing.
        label.setWordWrap(true);
        QCOMPARE(drawsFor(QStringLiteral("b")), 1);
        QCOMPARE(drawsFor(QStringLiteral("a")), 1);
        QCOMPARE(drawsFor(QStringLiteral("b")), 1);
        QCOMPARE(label.picturesKept(), 0);
    }

    // Anything that changes the look empties the store: the text kept is drawn anew, and looks
    // as a label drawn fresh with the new look.
    void changedLookEmptiesStore_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("font") << 0;
        QTest::newRow("text colour") << 1;
        QTest::newRow("background") << 2;
        QTest::newRow("size") << 3;
        QTest::newRow("disabled") << 4;
        QTest::newRow("alignment") << 5;
    }

    void changedLookEmptiesStore()
    {
        QFETCH(int, change);
        auto* style = new CountingStyle;
        std::unique_ptr<QStyle> owner(style);
        auto make = [&style](QLabel* label) {
            label->setStyle(style);
            label->resize(100, 20);
            QPalette palette = label->palette();
            palette.setColor(QPalette::Window, QColor(240, 236, 226));
            label->setPalette(palette);
            label->setAutoFillBackground(true);
        };
        auto alter = [change](QLabel* label) {
            QFont font = label->font();
            QPalette palette = label->palette();
            switch (change) {
            case 0:
                font.setPointSize(font.pointSize() + 3);
                label->setFont(font);
                break;
            case 1:
                palette.setColor(QPalette::WindowText, QColor(160, 20, 20));
                label->setPalette(palette);
                break;
            case 2:
                palette.setColor(QPalette::Window, QColor(30, 32, 36));
                label->setPalette(palette);
                break;
            case 3:
                label->resize(90, 24);
                break;
            case 4:
                label->setEnabled(false);
                break;
            default:
                label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                break;
            }
        };
        FigureLabel label(QStringLiteral("41.2%"));
        make(&label);
        for (const char* text : {"41.2%", ". . .", "41.2%"}) {
            label.setText(QString::fromLatin1(text));
            label.grab();
        }
        QCOMPARE(label.picturesKept(), 1);
        alter(&label);
        const int before = style->drawn;
        const QImage shown = label.grab().toImage();
        QCOMPARE(style->drawn, before + 1);
        QCOMPARE(label.picturesKept(), 0);

        FigureLabel fresh(QStringLiteral("41.2%"));
        make(&fresh);
        alter(&fresh);
        QCOMPARE(LargestDifference(shown, fresh.grab().toImage()), 0);
    }
};

QTEST_MAIN(TestFigureLabel)
#include "tst_figurelabel.moc"
