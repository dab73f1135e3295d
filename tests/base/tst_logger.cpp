/*
 * Sends messages through App::Log or the bound log and watches where they come out: the kept
 * entries, the system log, the debug log and the registered observers. init turns both switches
 * off, installs sinks that append to mSystem and mDebug, then binds the log; tests set the
 * switches they need after that. The switches and sinks are global, so cleanup puts them back
 * before it resets the shell.
 */
#include "base/App.h"
#include "app/AppShell.h"
#include "base/Logger.h"
#include "common/ConnectionSettings.h"
#include "common/NilObjectException.h"
#include "common/RuntimeException.h"
#include "base/ObserverInterface.h"
#include "platform/DebugLog.h"
#include "platform/SystemLog.h"

#include <QtTest>

#include <functional>

#include <syslog.h>

using tavrin::LogLevels;

namespace {
// Stores the payload before running the hook, so a delivery is counted even when the hook throws.
// Without a hook it only records.
class Recorder : public ObserverInterface {
public:
    QList<QVariantMap> received;
    std::function<void()> onUpdate;
    void Update(const QVariantMap& payload) override
    {
        received.append(payload);
        if (onUpdate)
            onUpdate();
    }
};
} // namespace

class TestLogger : public QObject {
    Q_OBJECT
private:
    struct SystemEntry {
        int priority;
        int code;
        QString text;
    };
    QList<SystemEntry> mSystem;
    QStringList mDebug;

private slots:
    void init()
    {
        AppShell::ResetForTests();
        tavrin::mSystemLoggingEnabled = false;
        tavrin::mDebuggingEnabled = false;
        mSystem.clear();
        mDebug.clear();
        // Both sinks capture this fixture, so cleanup has to replace them with empty functions
        // before the fixture goes away.
        tavrin::platform::SystemLog::SetSinkForTests(
            [this](int priority, int code, const QString& text) { mSystem.append({priority, code, text}); });
        tavrin::platform::DebugLog::SetSinkForTests([this](const QString& text) { mDebug.append(text); });
        // Tests use App::logging directly, so it must be bound before they start.
        App::initLogging();
    }
    void cleanup()
    {
        tavrin::platform::SystemLog::SetSinkForTests({});
        tavrin::platform::DebugLog::SetSinkForTests({});
        tavrin::mSystemLoggingEnabled = false;
        tavrin::mDebuggingEnabled = false;
        AppShell::ResetForTests();
    }

    void entryTextIsSqlDateLabelAndMessage_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("error") << 3 << "Disk full" << "2021-12-11 16:56:12 [ERROR]: Disk full";
        // An empty message still leaves the colon and the space after the label, so the expected
        // text ends in a space.
        QTest::newRow("empty message") << 8 << "" << "2021-12-11 16:56:12 [SUCCESS]: ";
        QTest::newRow("multi-line") << 2 << "a\nb" << "2021-12-11 16:56:12 [CRITICAL]: a\nb";
        QTest::newRow("informational") << 6 << "x" << "2021-12-11 16:56:12 [INFORMATIONAL]: x";
    }
    void entryTextIsSqlDateLabelAndMessage()
    {
        QFETCH(int, severity);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        tavrin::LogEntry entry;
        // Pins the severity of a fresh entry before the test overwrites it.
        QCOMPARE(entry.mSeverity, LogLevels::INFORMATIONAL);
        entry.mDate = QDateTime(QDate(2021, 12, 11), QTime(16, 56, 12));
        entry.mSeverity = LogLevels(severity);
        entry.mMessage = message;
        QCOMPARE(entry.GetTextRepresentation(), expected);
    }

    void copiesGoToTheSystemOrDebugLogBySeverityAndSwitches_data()
    {
        QTest::addColumn<bool>("systemLogging");
        QTest::addColumn<bool>("debugging");
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("systemCode"); // -1: nothing reaches the system log
        QTest::addColumn<QString>("debugText"); // empty: nothing reaches the debug log
        // Debugging is on in this row and the next, so they show that the system logging switch
        // holds back the debug log too.
        QTest::newRow("all off, emergency") << false << true << 0 << -1 << "";
        QTest::newRow("all off, debug") << false << true << 7 << -1 << "";
        QTest::newRow("emergency") << true << false << 0 << 1000 << "";
        QTest::newRow("notice") << true << false << 5 << 1005 << "";
        QTest::newRow("debug, debugging off") << true << false << 7 << -1 << "";
        // Compared with the row for severity 7 under the same switches, this shows that the
        // severity picks the channel: 5 goes to the system log, 7 to the debug log.
        QTest::newRow("notice, debugging on") << true << true << 5 << 1005 << "";
        QTest::newRow("debug, debugging on") << true << true << 7 << -1 << "[DEBUG]: msg";
        QTest::newRow("success, debugging on") << true << true << 8 << -1 << "[SUCCESS]: msg";
    }
    void copiesGoToTheSystemOrDebugLogBySeverityAndSwitches()
    {
        QFETCH(bool, systemLogging);
        QFETCH(bool, debugging);
        QFETCH(int, severity);
        QFETCH(int, systemCode);
        QFETCH(QString, debugText);
        tavrin::mSystemLoggingEnabled = systemLogging;
        tavrin::mDebuggingEnabled = debugging;

        App::Log(QStringLiteral("msg"), LogLevels(severity));

        // The entry is kept in every row, whatever the switches say; they only govern the copies.
        QCOMPARE(App::logging->Entries().size(), 1);
        if (systemCode < 0) {
            QVERIFY(mSystem.isEmpty());
        } else {
            QCOMPARE(mSystem.size(), 1);
            QCOMPARE(mSystem.first().code, systemCode);
            // The system copy carries a fixed prefix and no label, while the debug copy has the
            // label but no date.
            QCOMPARE(mSystem.first().text, QStringLiteral("VOZIVODUV msg"));
        }
        // Comparing the whole list also catches a second, unwanted debug line.
        QCOMPARE(mDebug, debugText.isEmpty() ? QStringList() : QStringList({debugText}));
    }

    void systemLogEntriesGoOutAtTheirLevelsPriority_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<int>("priority");
        // An emergency would be broadcast to every terminal: it goes out as an alert.
        QTest::newRow("emergency") << 0 << LOG_ALERT;
        QTest::newRow("alert") << 1 << LOG_ALERT;
        QTest::newRow("critical") << 2 << LOG_CRIT;
        QTest::newRow("error") << 3 << LOG_ERR;
        QTest::newRow("warning") << 4 << LOG_WARNING;
        QTest::newRow("notice") << 5 << LOG_NOTICE;
    }
    void systemLogEntriesGoOutAtTheirLevelsPriority()
    {
        QFETCH(int, severity);
        QFETCH(int, priority);
        tavrin::mSystemLoggingEnabled = true;
        App::Log(QStringLiteral("msg"), LogLevels(severity));
        QCOMPARE(mSystem.size(), 1);
        QCOMPARE(mSystem.first().priority, priority);
        // The code keeps the original level even where the priority is changed: an emergency and
        // an alert both go out as LOG_ALERT, but with codes 1000 and 1001.
        QCOMPARE(mSystem.first().code, 1000 + severity);
    }

    void observersReceiveTheEntryPayloadInRegistrationOrder()
    {
        Recorder a, b;
        QStringList order;
        a.onUpdate = [&] { order << "a"; };
        b.onUpdate = [&] { order << "b"; };
        App::logging->RegisterObserver(&a);
        App::logging->RegisterObserver(&b);
        // A second registration is a second place in the list, so one entry calls this observer
        // twice.
        App::logging->RegisterObserver(&a);

        const QDateTime when(QDate(2021, 12, 11), QTime(16, 56, 12));
        App::logging->Log(when, LogLevels::ERROR, QStringLiteral("line one\nline two"));

        QCOMPARE(order, QStringList({"a", "b", "a"}));
        const QVariantMap payload = b.received.first();
        QCOMPARE(payload.value("date").toDateTime(), when);
        // The type is checked apart from the value, because toLongLong would also convert a plain
        // int and hide a change of type.
        QCOMPARE(payload.value("severity").typeId(), QMetaType::LongLong);
        QCOMPARE(payload.value("severity").toLongLong(), qint64(3));
        QCOMPARE(payload.value("message").toString(), QStringLiteral("line one\nline two"));
        QCOMPARE(payload.value("logEntryText").toString(),
                 QStringLiteral("2021-12-11 16:56:12 [ERROR]: line one\nline two"));

        // Takes out one registration, the earliest: a, b, a becomes b, a.
        App::logging->RemoveObserver(&a);
        order.clear();
        // Goes through App::Log with bytes instead of a string; observers still get the message as
        // text.
        App::Log(QByteArray("bytes"), LogLevels::NOTICE);
        QCOMPARE(order, QStringList({"b", "a"}));
        QCOMPARE(b.received.last().value("message").toString(), QStringLiteral("bytes"));
    }

    void aFailingObserverDoesNotStopTheOthersOrLoseTheEntry()
    {
        Recorder failing, after;
        // The exception must be caught between this hook and App::Log's caller, or it would end
        // the test here. The second observer is registered behind the failing one, so it is
        // reached only if the pass goes on.
        failing.onUpdate = [] { throw tavrin::RuntimeException(QStringLiteral("observer broke")); };
        App::logging->RegisterObserver(&failing);
        App::logging->RegisterObserver(&after);
        App::Log(QStringLiteral("m"), LogLevels::WARNING);
        QCOMPARE(after.received.size(), 1);
        QCOMPARE(App::logging->Entries().size(), 1);
    }

    void nothingIsLoggedOnceTheApplicationIsClosing()
    {
        tavrin::mSystemLoggingEnabled = true;
        Recorder observer;
        App::logging->RegisterObserver(&observer);
        // An error with system logging on reaches the entries, the observer and the system log, so
        // all three stand at one before the close event. The second message would raise each to
        // two if it got through.
        App::Log(QStringLiteral("kept"), LogLevels::ERROR);
        App::Event_CancelClose();
        App::Log(QStringLiteral("dropped"), LogLevels::ERROR);
        QCOMPARE(App::logging->Entries().size(), 1);
        QCOMPARE(observer.received.size(), 1);
        QCOMPARE(mSystem.size(), 1);
    }

    void loggingBeforeTheLogIsBoundIsANilObjectFailure()
    {
        App::logging = nullptr;
        // A missing log is reported to the caller as an exception, unlike a failing observer,
        // whose exception stays inside.
        QVERIFY_THROWS_EXCEPTION(tavrin::NilObjectException, App::Log(QStringLiteral("x"), LogLevels::ERROR));
    }
};

QTEST_GUILESS_MAIN(TestLogger)
#include "tst_logger.moc"
