/*
 * Covers the free-space limit of a Drive, the figures it derives from its two sizes, and the
 * volume lookup that supplies its path and name. The limit cases form a table: each row sets
 * totalSize and bytesFree by hand and asks MinDiskExceeded() about one MinDiskFree, so no real
 * disk is needed. Only the last test asks the platform, using a temporary directory.
 */
#include "config/records/Drive.h"
#include "config/records/MinDiskFree.h"
#include "platform/Volumes.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using tavrin::Drive;
using tavrin::MinDiskFree;

class TestDrive : public QObject {
    Q_OBJECT
private slots:
    void freeSpaceTest_data()
    {
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("free");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<bool>("exceeded");

        // Free space equal to the limit already counts as exceeded: 250 of 1000 bytes is 25 %,
        // which trips a limit of 25 but not one of 24.
        QTest::newRow("% at the line") << Q_INT64_C(1000) << Q_INT64_C(250) << "%" << Q_INT64_C(25) << true;
        QTest::newRow("% above the line") << Q_INT64_C(1000) << Q_INT64_C(250) << "%" << Q_INT64_C(24) << false;
        // Zero of zero bytes gives no usable percentage, so even a limit of 100 must not report a
        // shortage.
        QTest::newRow("% unmeasured volume") << Q_INT64_C(0) << Q_INT64_C(0) << "%" << Q_INT64_C(100) << false;
        // Units are decimal, so 1 GB is 1,000,000,000 bytes: exactly that much free trips the
        // limit and one byte more does not. The total of 0 shows that these units do not depend on
        // it.
        QTest::newRow("GB exactly") << Q_INT64_C(0) << Q_INT64_C(1000000000) << "GB" << Q_INT64_C(1) << true;
        QTest::newRow("GB one byte more") << Q_INT64_C(0) << Q_INT64_C(1000000001) << "GB" << Q_INT64_C(1) << false;
        QTest::newRow("gb lower case") << Q_INT64_C(0) << Q_INT64_C(999999999) << "gb" << Q_INT64_C(1) << true;
        QTest::newRow("TB decimal") << Q_INT64_C(0) << Q_INT64_C(1000000000000) << "TB" << Q_INT64_C(1) << true;
        QTest::newRow("tb lower case") << Q_INT64_C(0) << Q_INT64_C(1000000000001) << "tb" << Q_INT64_C(1) << false;
        QTest::newRow("MB decimal not binary") << Q_INT64_C(0) << Q_INT64_C(1000001) << "MB" << Q_INT64_C(1) << false;
        QTest::newRow("MB zero on fresh drive") << Q_INT64_C(0) << Q_INT64_C(0) << "MB" << Q_INT64_C(0) << true;
        QTest::newRow("kB of the menus") << Q_INT64_C(0) << Q_INT64_C(1000) << "kB" << Q_INT64_C(1) << true;
        QTest::newRow("KB is 1000 not 1024") << Q_INT64_C(0) << Q_INT64_C(1001) << "KB" << Q_INT64_C(1) << false;
        QTest::newRow("Kb mixed case") << Q_INT64_C(0) << Q_INT64_C(500) << "Kb" << Q_INT64_C(1) << true;
        // Nothing is free here, yet a unit that is not recognised sets no limit, and the answer is
        // false.
        QTest::newRow("unknown unit") << Q_INT64_C(1000) << Q_INT64_C(0) << "B" << Q_INT64_C(1) << false;
        QTest::newRow("empty unit") << Q_INT64_C(1000) << Q_INT64_C(0) << "" << Q_INT64_C(1) << false;
        // 10,000,000 TB is 10^19 bytes, above the qint64 maximum of about 9.22 * 10^18. A wrapped
        // product would be negative and turn this answer to false; in the next row it would wrap
        // to a positive number and give true.
        QTest::newRow("product beyond 64 bits") << Q_INT64_C(0) << std::numeric_limits<qint64>::max() << "TB" << Q_INT64_C(10000000) << true;
        QTest::newRow("negative beyond 64 bits") << Q_INT64_C(0) << Q_INT64_C(0) << "TB" << Q_INT64_C(-10000000) << false;
    }

    void freeSpaceTest()
    {
        QFETCH(qint64, total);
        QFETCH(qint64, free);
        QFETCH(QString, unit);
        QFETCH(qint64, value);
        QFETCH(bool, exceeded);
        Drive drive;
        drive.totalSize = total;
        drive.bytesFree = free;
        QCOMPARE(drive.MinDiskExceeded(MinDiskFree(unit, value)), exceeded);
    }

    void derivedFigures()
    {
        Drive drive;
        QCOMPARE(drive.bytesUsed(), Q_INT64_C(0));
        QVERIFY(std::isnan(drive.percentFree()));
        QVERIFY(std::isnan(drive.percentUsed()));

        drive.bytesFree = 5;
        // Used space is total minus free without clamping, so 0 - 5 gives -5, and dividing by the
        // zero total gives infinities of opposite sign.
        QCOMPARE(drive.bytesUsed(), Q_INT64_C(-5));
        QVERIFY(std::isinf(drive.percentFree()) && drive.percentFree() > 0);
        QVERIFY(std::isinf(drive.percentUsed()) && drive.percentUsed() < 0);

        drive.totalSize = 1000;
        drive.bytesFree = 250;
        QCOMPARE(drive.bytesUsed(), Q_INT64_C(750));
        QCOMPARE(drive.percentFree(), 25.0);
        QCOMPARE(drive.percentUsed(), 75.0);
    }

    void realVolumeOfAPathThatDoesNotExistYet()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const auto existing = tavrin::platform::Volumes::VolumeOf(dir.path());
        QVERIFY(existing);
        QVERIFY(!existing->rootPath.isEmpty());
        // A folder about to be made lies on the volume of its nearest existing parent.
        const auto future = tavrin::platform::Volumes::VolumeOf(QDir(dir.path()).filePath("not/yet/made"));
        QVERIFY(future);
        QCOMPARE(future->rootPath, existing->rootPath);
        QVERIFY(dir.path().startsWith(existing->rootPath));
        const auto sizes = tavrin::platform::Volumes::SizesOf(dir.path());
        QVERIFY(sizes && sizes->totalBytes > 0 && sizes->freeBytes <= sizes->totalBytes);

        const Drive drive(*existing);
        QCOMPARE(drive.path, existing->rootPath);
        QCOMPARE(drive.name, existing->name);
        // A drive built from volume information takes over path and name only; its size stays 0
        // until something measures it.
        QCOMPARE(drive.totalSize, Q_INT64_C(0));
    }
};

QTEST_GUILESS_MAIN(TestDrive)
#include "tst_drive.moc"
