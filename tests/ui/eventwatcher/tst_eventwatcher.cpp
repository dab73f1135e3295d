/*
 * Works the event watcher window through its ticks, buttons and switches and compares the outcome
 * with the EventTracker behind it, the text area and the day's log file. The tracker holds the
 * list of watched types and the two output states, and the widgets have to agree with it after
 * every step. init() removes the log before it builds a window, because a new window opens that
 * file straight away. cleanup() sets App::IsClosing while the window is destroyed and takes it
 * back afterwards.
 */
#include "base/App.h"
#include "common/LocalizedConstants.h"
#include "events/EventItem.h"
#include "tracking/EventTracker.h"
#include "platform/SpecialFolders.h"
#include "support/TestHome.h"
#include "support/TraceReader.h"
#include "ui/eventwatcher/EventWatcherWindow.h"

#include <QCheckBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

using tavrin::EventTracker;
using tavrin::EventWatcherWindow;

namespace {

// Has to give the same path as the tracker's own file name, because the tests remove, look for and
// read the log through it.
QString TodaysLog()
{
    return tavrin::platform::SpecialFolders::Documents() + "/tavrin-events-"
           + QDate::currentDate().toString("yyyy-MM-dd") + ".txt";
}

// Changes the item itself, which makes the tree widget report a changed item as it does when the
// user ticks the box.
void SetTick(QTreeWidget* list, int row, bool ticked)
{
    list->topLevelItem(row)->setCheckState(0, ticked ? Qt::Checked : Qt::Unchecked);
}

int Ticked(QTreeWidget* list)
{
    // Each comparison adds 0 or 1.
    int count = 0;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        count += list->topLevelItem(i)->checkState(0) == Qt::Checked;
    return count;
}

} // namespace

class TestEventWatcher : public QObject {
    Q_OBJECT
    TestHome mHome;
    // Held by pointer so that a test can drop the window and build another in the middle, as the
    // one with the full device does.
    std::unique_ptr<EventWatcherWindow> mWindow;

private slots:
    void init()
    {
        QDir().mkpath(tavrin::platform::SpecialFolders::Documents());
        // The home is shared by all tests of this class, so a log from the test before would still
        // be there. With it gone, finding the file proves that the new window made it.
        QFile::remove(TodaysLog());
        App::IsClosing = false;
        mWindow = std::make_unique<EventWatcherWindow>();
    }
    void cleanup()
    {
        App::IsClosing = true;
        mWindow.reset();
        App::IsClosing = false;
    }

    void aNewWindowIsHiddenAndTracesEverything()
    {
        QVERIFY(!mWindow->isVisible());
        QCOMPARE(mWindow->windowTitle(), QString("Event Watcher"));
        QTreeWidget* list = mWindow->EventTypeList();
        // Rows run from 0 to 16. Checking the texts of the first and the last also pins the ends
        // of the order.
        QCOMPARE(list->topLevelItemCount(), 17);
        QCOMPARE(Ticked(list), 17);
        QCOMPARE(list->topLevelItem(0)->text(1), QString("State Changed"));
        QCOMPARE(list->topLevelItem(16)->text(1), QString("tavrind Startup Complete"));
        // Check is enabled while at least one type is unticked, Uncheck while at least one is
        // ticked. With 17 of 17 ticked only Uncheck is of use.
        QVERIFY(!mWindow->CheckButton()->isEnabled());
        QVERIFY(mWindow->UncheckButton()->isEnabled());
        QVERIFY(mWindow->outputTextCheckBox()->isChecked());
        QVERIFY(mWindow->outputToFileCheckBox()->isChecked());
        QVERIFY(mWindow->Tracker()->textOutputActive);
        QVERIFY(mWindow->Tracker()->FileOutputActive());
        QVERIFY(QFile::exists(TodaysLog()));
    }

    void ticksFollowTheTrackersList()
    {
        QTreeWidget* list = mWindow->EventTypeList();
        EventTracker* tracker = mWindow->Tracker();
        SetTick(list, 1, false); // Folder Summary
        QVERIFY(!tracker->typeIsActive(tavrin::FolderSummary));
        QVERIFY(mWindow->CheckButton()->isEnabled());
        QVERIFY(mWindow->UncheckButton()->isEnabled());
        SetTick(list, 1, true);
        // A type ticked again goes to the end of the list, although its row is 1. The list follows
        // the order of ticking and not the order of the rows.
        QCOMPARE(tracker->watchedTypes.last(), tavrin::FolderSummary);
        QVERIFY(!mWindow->CheckButton()->isEnabled());

        QTest::mouseClick(mWindow->UncheckButton(), Qt::LeftButton);
        QVERIFY(tracker->watchedTypes.isEmpty());
        QCOMPARE(Ticked(list), 0);
        QVERIFY(mWindow->CheckButton()->isEnabled());
        QVERIFY(!mWindow->UncheckButton()->isEnabled());
        // The first tick after an empty list makes both buttons available, since some types are
        // now ticked and some are not.
        SetTick(list, 11, true); // Device Connected
        QCOMPARE(tracker->watchedTypes, QList<tavrin::EventTypes>{tavrin::DeviceConnected});
        QVERIFY(mWindow->CheckButton()->isEnabled());
        QVERIFY(mWindow->UncheckButton()->isEnabled());
        SetTick(list, 11, false);
        QVERIFY(!mWindow->UncheckButton()->isEnabled());

        QTest::mouseClick(mWindow->CheckButton(), Qt::LeftButton);
        // Filling the list from empty gives each type once, 17 in all.
        QCOMPARE(tracker->watchedTypes.size(), 17);
        QCOMPARE(Ticked(list), 17);
        QVERIFY(!mWindow->CheckButton()->isEnabled());
        QVERIFY(mWindow->UncheckButton()->isEnabled());

        // Rows outside the list change nothing.
        mWindow->EventTypeList_CellAction(-1);
        // 17 is the first index behind the last row, as -1 is the one before the first.
        mWindow->EventTypeList_CellAction(17);
        QCOMPARE(tracker->watchedTypes.size(), 17);
    }

    void returnInsertsAMarkerAndKeepsTheText()
    {
        QLineEdit* field = mWindow->insertTextField();
        field->setText("checkpoint");
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Return);
        // Two presses of Return and one click make three markers. The field is not emptied in
        // between, so each carries the same text.
        QTest::mouseClick(mWindow->InsertButton(), Qt::LeftButton);
        QCOMPARE(field->text(), QString("checkpoint"));
        const QStringList lines = mWindow->TraceTextArea()->toPlainText().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        // Only the start and the end of a line are compared; what stands between the two rows of
        // stars is left open.
        for (const QString& line : lines)
            QVERIFY2(line.startsWith("****************\t") && line.endsWith("\t****************\tcheckpoint"), qPrintable(line));

        // Both switches off: nothing anywhere.
        QTest::mouseClick(mWindow->outputTextCheckBox(), Qt::LeftButton);
        QTest::mouseClick(mWindow->outputToFileCheckBox(), Qt::LeftButton);
        QVERIFY(!mWindow->Tracker()->textOutputActive);
        QVERIFY(!mWindow->Tracker()->FileOutputActive());
        field->clear();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(mWindow->TraceTextArea()->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 3);
    }

    void theSameFileAfterUntickingAndTicking()
    {
        mWindow->insertTextField()->setText("one");
        mWindow->InsertButton_Action();
        QTest::mouseClick(mWindow->outputToFileCheckBox(), Qt::LeftButton);
        // Unticking closes the file and ticking opens it again. "one" must still be there at the
        // end, so reopening has to add to the file and not empty it.
        QTest::mouseClick(mWindow->outputToFileCheckBox(), Qt::LeftButton);
        mWindow->insertTextField()->setText("two");
        mWindow->InsertButton_Action();
        QTest::mouseClick(mWindow->outputToFileCheckBox(), Qt::LeftButton); // closes the file
        QFile file(TodaysLog());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString content = QString::fromUtf8(file.readAll());
        // The tab before and the line end after the word make sure that it is the whole last
        // column of a record.
        QVERIFY(content.contains("\tone" + tavrin::CR()));
        QVERIFY(content.contains("\ttwo" + tavrin::CR()));
    }

    // The day's log on a full device: the first record that does not fit is traced, the switch
    // goes off, and the text area keeps every record. (A link to /dev/full would not do: a link
    // at the log's name is replaced by a file, never written through. A device is used as it is.)
    void aLogThatCannotBeWrittenTurnsTheSwitchOff()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no full device here");
        // The window from init() has already opened an ordinary file under this name. It must let
        // go of it before a device can take its place.
        mWindow.reset();
        QFile::remove(TodaysLog());
        struct stat full {};
        QCOMPARE(::stat("/dev/full", &full), 0);
        // A node with the same device number behaves like /dev/full itself: it can be opened, but
        // writing to it reports that no space is left.
        if (::mknod(QFile::encodeName(TodaysLog()).constData(), S_IFCHR | 0600, full.st_rdev) != 0)
            QSKIP("no device can be made here (it takes root)");
        // Started before the window is built, so that nothing it traces is missed.
        TraceReader::Start();
        mWindow = std::make_unique<EventWatcherWindow>();
        // Opening succeeds on such a device, so the switch is still on until the first record is
        // written.
        QVERIFY(mWindow->outputToFileCheckBox()->isChecked());

        for (const char* marker : {"lost", "kept in the text area"}) {
            mWindow->insertTextField()->setText(marker);
            mWindow->InsertButton_Action();
        }
        QVERIFY(!mWindow->outputToFileCheckBox()->isChecked());
        QVERIFY(!mWindow->Tracker()->FileOutputActive());
        const QStringList failures = TraceReader::Texts().filter("could not be written");
        // Two markers but one failure: the first turns the file output off, and the second goes to
        // the text area alone. That is why the text area has two lines.
        QCOMPARE(failures.size(), 1);
        QVERIFY2(failures.at(0).contains(TodaysLog()), qPrintable(failures.at(0)));
        QCOMPARE(mWindow->TraceTextArea()->toPlainText().split('\n', Qt::SkipEmptyParts).size(), 2);

        // Ticked again it tries again, and fails again the same way.
        QTest::mouseClick(mWindow->outputToFileCheckBox(), Qt::LeftButton);
        mWindow->InsertButton_Action();
        QVERIFY(!mWindow->outputToFileCheckBox()->isChecked());
        // One more marker after ticking adds exactly one more failure to the first.
        QCOMPARE(TraceReader::Texts().filter("could not be written").size(), 2);
        QFile::remove(TodaysLog());
    }

    void closingHidesUnlessQuitting()
    {
        mWindow->show();
        QVERIFY(QTest::qWaitForWindowExposed(mWindow.get()));
        mWindow->close();
        QVERIFY(!mWindow->isVisible());
        QPointer<EventWatcherWindow> alive(mWindow.get());
        QVERIFY(alive);
        mWindow->show();
        // With the flag set, close() reports that the window accepted the closing, where before it
        // was only hidden. cleanup() takes the flag back.
        App::IsClosing = true;
        QVERIFY(mWindow->close());
    }
};

QTEST_MAIN(TestEventWatcher)
#include "tst_eventwatcher.moc"
