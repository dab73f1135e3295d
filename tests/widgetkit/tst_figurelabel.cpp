#include "widgetkit/FigureLabel.h"

#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QProxyStyle>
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
        auto* figure = new FigureLabel(text, &parent);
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
        // Drawn once, then copied from its picture: both look the same.
        for (int round = 0; round < 2; ++round) {
            const QImage ofFigure = parent.grab().toImage().copy(figure->geometry());
            QVERIFY2(LargestDifference(ofPlain, ofFigure) <= tolerance, qPrintable(QString::number(round)));
        }
    }

    // A text shown lately is copied from its picture; anything that changes the look draws anew.
    void drawsOnlyTextsNotKept()
    {
        auto* style = new CountingStyle;
        FigureLabel label(QStringLiteral("a"));
        std::unique_ptr<QStyle> owner(style);
        label.setStyle(style);
        label.resize(100, 20);
        auto showText = [&label](const QString& text) {
            label.setText(text);
            label.grab();
        };
        for (const char* text : {"a", "b", "a", "b", "a"})
            showText(text);
        QCOMPARE(style->drawn, 2);

        QFont font = label.font();
        font.setPointSize(font.pointSize() + 3);
        label.setFont(font);
        showText(QStringLiteral("a"));
        QCOMPARE(style->drawn, 3);
        label.resize(90, 20);
        showText(QStringLiteral("a"));
        QCOMPARE(style->drawn, 4);
        label.setEnabled(false);
        showText(QStringLiteral("a"));
        QCOMPARE(style->drawn, 5);

        // The oldest of more texts than are kept is drawn again.
        for (int i = 0; i < FigureLabel::kMostPictures; ++i)
            showText(QString::number(i));
        QCOMPARE(style->drawn, 5 + FigureLabel::kMostPictures);
        QCOMPARE(label.picturesKept(), FigureLabel::kMostPictures);
        showText(QStringLiteral("a"));
        QCOMPARE(style->drawn, 6 + FigureLabel::kMostPictures);
        showText(QString::number(FigureLabel::kMostPictures - 1));
        QCOMPARE(style->drawn, 6 + FigureLabel::kMostPictures);

        // Shown as anything but one line of plain text, it paints as QLabel and keeps nothing.
        label.setWordWrap(true);
        showText(QStringLiteral("a"));
        showText(QStringLiteral("a"));
        QCOMPARE(style->drawn, 8 + FigureLabel::kMostPictures);
        QCOMPARE(label.picturesKept(), 0);
    }
};

QTEST_MAIN(TestFigureLabel)
#include "tst_figurelabel.moc"
