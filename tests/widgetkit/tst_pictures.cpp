/*
 * Checks the picture set from three sides: what the names draw, which drawing ForAppearance picks,
 * and when a picture is read. The first half works on the pictures as they come, comparing size,
 * pixels or cache key. The last two functions put in a loader of their own, which counts or fails
 * the reads, and cleanup takes it out again after each test function.
 */
#include "widgetkit/Pictures.h"
#include "common/RuntimeException.h"

#include <QRegularExpression>
#include <QtTest>

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    // The loaders set below hold references to their function's local variables, so none may stay
    // in place once that function has returned.
    void cleanup() { tavrin::pictures::SetLoaderForTests({}); }

    void everyPictureIsDrawnAtItsNominalSize_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        const QStringList names = tavrin::pictures::AllNames();
        QCOMPARE(names.size(), 68);
        // The set drops repeats, so both counts agree only if no name is listed twice.
        QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 68);
        // Takes the number that directly follows the leading letters: info64lt gives 64 and so 64
        // by 64. A name that fits no branch below keeps 20 by 20.
        const QRegularExpression nominal(QStringLiteral("^[a-z]+?(20|32|64|128|256|1024)"));
        for (const QString& name : names) {
            QSize size(20, 20); // the "times" pair
            if (name.startsWith(QStringLiteral("mainwindowpartner")))
                size = QSize(234, 74);
            else if (name == QStringLiteral("aboutpartner"))
                size = QSize(600, 400);
            else if (const auto match = nominal.match(name); match.hasMatch())
                size = QSize(match.captured(1).toInt(), match.captured(1).toInt());
            QTest::newRow(qPrintable(name)) << name << size;
        }
    }
    void everyPictureIsDrawnAtItsNominalSize()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QPixmap picture = tavrin::pictures::ByName(name);
        QVERIFY2(!picture.isNull(), qPrintable(name));
        QCOMPARE(picture.size(), size);
    }

    void lightAndDarkDrawingsDiffer()
    {
        // Compared as images, because two separately made pixmaps have different cache keys even
        // when their pixels are equal.
        QVERIFY(info64lt().toImage() != info64dk().toImage());
        QVERIFY(search20lt().toImage() != search20dk().toImage());
        QVERIFY(tavrinfoldericonengraved1024().toImage() != tavrinfoldericonengraved1024dk().toImage());
    }

    // The one rule for icons: the light drawing on the dark appearance, the dark drawing on the
    // light one; a subject drawn only light is shown dark in the light appearance, same shape.
    void theIconForAnAppearance_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<bool>("lightOnly");
        QTest::newRow("pair") << "search20" << false;
        QTest::newRow("pair, full name given") << "hdd20lt" << false;
        QTest::newRow("light only") << "folder20" << true;
        QTest::newRow("light only, menu icon") << "pause20lt" << true;
    }
    void theIconForAnAppearance()
    {
        QFETCH(QString, subject);
        QFETCH(bool, lightOnly);
        // hdd20lt becomes hdd20, from which both hdd20lt and hdd20dk are built; folder20 is left
        // as it is.
        const QString base = subject.endsWith("lt") ? subject.chopped(2) : subject;
        const QImage light = tavrin::pictures::ByName(base + "lt").toImage();
        QCOMPARE(tavrin::pictures::ForAppearance(subject, true).toImage(), light);

        const QPixmap dark = tavrin::pictures::ForAppearance(subject, false);
        if (!lightOnly) {
            // An equal key means the very picture ByName hands out, not a redrawn copy.
            QCOMPARE(dark.cacheKey(), tavrin::pictures::ByName(base + "dk").cacheKey());
            return;
        }
        // Same size and coverage, drawn in the dark drawings' colour; made once.
        QCOMPARE(tavrin::pictures::ForAppearance(subject, false).cacheKey(), dark.cacheKey());
        const QImage drawn = dark.toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage shape = light.convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(drawn.size(), shape.size());
        int inked = 0;
        for (int y = 0; y < shape.height(); ++y) {
            for (int x = 0; x < shape.width(); ++x) {
                QCOMPARE(qAlpha(drawn.pixel(x, y)), qAlpha(shape.pixel(x, y)));
                // Colour is compared at full opacity only, since premultiplied storage can round
                // it at partial alpha.
                if (qAlpha(drawn.pixel(x, y)) == 255) {
                    QCOMPARE(drawn.pixelColor(x, y).rgb(), tavrin::pictures::DarkDrawingColour().rgb());
                    ++inked;
                }
            }
        }
        // Without this a pair of fully transparent drawings would pass the loop.
        QVERIFY(inked > 10);
    }

    void aPictureIsReadOnceAndTheSameObjectIsHandedOut()
    {
        QStringList reads;
        // Earlier functions have already fetched search20lt, so the list below comes out right
        // only if setting a loader also drops the pictures kept until then.
        tavrin::pictures::SetLoaderForTests([&](const QString& name) {
            reads << name;
            return tavrin::pictures::LoadFromResources(name);
        });
        const QPixmap first = search20lt();
        for (int i = 0; i < 5; ++i)
            QCOMPARE(search20lt().cacheKey(), first.cacheKey());
        QCOMPARE(reads, QStringList({"search20lt"}));
        search20dk();
        QCOMPARE(reads, QStringList({"search20lt", "search20dk"}));
    }

    void aMissingOrFailingPictureIsLookedForAgain()
    {
        int reads = 0;
        bool fail = true;
        tavrin::pictures::SetLoaderForTests([&](const QString& name) {
            ++reads;
            if (fail)
                throw tavrin::RuntimeException(QStringLiteral("unreadable ") + name);
            return QPixmap();
        });
        QVERIFY_THROWS_EXCEPTION(tavrin::RuntimeException, circle20red());
        fail = false;
        QVERIFY(circle20red().isNull());
        QVERIFY(circle20red().isNull());
        // One throw and two null results make three reads: neither outcome is kept.
        QCOMPARE(reads, 3);
        QVERIFY(tavrin::pictures::ByName(QStringLiteral("nosuchpicture")).isNull());
    }
};

QTEST_MAIN(TestPictures)
#include "tst_pictures.moc"
