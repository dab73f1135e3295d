/*
 * Checks that a DiskStatus tick writes size and free space into the configured drive records, and
 * that a tick changes nothing while the application is closing or has no configuration. The
 * fixture puts its own Configuration behind the global App::config. addDrive appends a record and
 * hands the test the same shared pointer, so whatever Check() measures can be read straight from
 * it.
 */
#include "support/TestHome.h"
#include "base/App.h"
#include "config/client/Configuration.h"
#include "config/records/Drive.h"
#include "config/client/DiskStatus.h"

#include <QtTest>

#include <memory>

using tavrin::DiskStatus;
using tavrin::Drive;

class TestDiskStatus : public QObject {
    Q_OBJECT
    TestHome mHome;
    tavrin::Configuration mConfig;

    std::shared_ptr<Drive> addDrive(const QString& path)
    {
        auto drive = std::make_shared<Drive>();
        drive->path = path;
        mConfig.drives.append(drive);
        return drive;
    }

private slots:
    void init()
    {
        // mConfig outlives the single test, so drives added by an earlier one would still be
        // listed here.
        mConfig.drives.clear();
        App::config = &mConfig;
        App::IsClosing = false;
        DiskStatus::ResetForTests();
    }

    void cleanup()
    {
        App::config = nullptr;
        App::IsClosing = false;
    }

    void eachTickMeasuresEveryDriveWithAPath()
    {
        auto unnamed = addDrive(QString());
        auto home = addDrive(mHome.path());
        DiskStatus::GetInstance()->Check();
        QCOMPARE(unnamed->totalSize, 0);
        QCOMPARE(unnamed->bytesFree, 0);
        QVERIFY(home->totalSize > 0);
        QVERIFY(home->bytesFree >= 0);
        QVERIFY(home->bytesFree <= home->totalSize);

        // A drive added later is measured on the next tick.
        auto later = addDrive(mHome.path());
        DiskStatus::GetInstance()->Check();
        QCOMPARE(later->totalSize, home->totalSize);
    }

    void nothingIsMeasuredWhileClosingOrWithoutConfiguration()
    {
        auto home = addDrive(mHome.path());
        App::IsClosing = true;
        DiskStatus::GetInstance()->Check();
        QCOMPARE(home->totalSize, 0);
        App::IsClosing = false;
        // The drive is still listed in mConfig; only the global pointer is gone.
        App::config = nullptr;
        DiskStatus::GetInstance()->Check();
        QCOMPARE(home->totalSize, 0);
    }
};

QTEST_GUILESS_MAIN(TestDiskStatus)
#include "tst_diskstatus.moc"
