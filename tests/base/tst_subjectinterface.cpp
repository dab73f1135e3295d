/*
 * Checks how a subject hands payloads to its observers: call order, double registration, failures,
 * changes to the list in mid-pass, and the closing flag. Each test builds its own subject and
 * Recorders; a Recorder stores the payload and then runs a hook, through which the test notes the
 * order, throws, or alters the list from inside the pass. App::IsClosing is the one piece of state
 * that outlives a test.
 */
#include "base/App.h"
#include "common/RuntimeException.h"
#include "base/ObserverInterface.h"
#include "base/SubjectInterface.h"

#include <QtTest>
#include <functional>

namespace {
class Recorder : public ObserverInterface {
public:
    QList<QVariantMap> received;
    std::function<void()> onUpdate;
    void Update(const QVariantMap& payload) override
    {
        // Stored before the hook runs, because hooks read received.last() to learn which pass they
        // are in.
        received.append(payload);
        if (onUpdate)
            onUpdate();
    }
};
} // namespace

class TestSubjectInterface : public QObject {
    Q_OBJECT
private slots:
    // The last test sets this flag, and while it is set nothing is published, so leaving it on
    // would silence any test run afterwards.
    void cleanup() { App::IsClosing = false; }

    void publishesInOrderAndTwiceToATwiceRegisteredObserver()
    {
        SubjectInterface subject;
        Recorder a, b;
        QStringList order;
        a.onUpdate = [&] { order << "a"; };
        b.onUpdate = [&] { order << "b"; };
        subject.RegisterObserver(&a);
        subject.RegisterObserver(&b);
        subject.RegisterObserver(&a);
        subject.NotifyObservers({{"k", 1}});
        QCOMPARE(order, QStringList({"a", "b", "a"}));
        // Only the first of the two registrations goes, which leaves b, a.
        subject.RemoveObserver(&a);
        order.clear();
        subject.NotifyObservers({{"k", 2}});
        QCOMPARE(order, QStringList({"b", "a"}));
    }

    void aFailingObserverDoesNotStopTheOthers()
    {
        SubjectInterface subject;
        Recorder failing, after;
        failing.onUpdate = [] { throw tavrin::RuntimeException("bad payload"); };
        subject.RegisterObserver(&failing);
        subject.RegisterObserver(&after);
        subject.NotifyObservers({{"k", 1}});
        QCOMPARE(after.received.size(), 1);
    }

    void observerAddedDuringAPassIsCalledInThatPass()
    {
        SubjectInterface subject;
        Recorder first, late;
        first.onUpdate = [&] {
            // Registers the late observer once: after that the count is 2 and the condition fails.
            if (late.received.isEmpty() && subject.ObserverCount() == 1)
                subject.RegisterObserver(&late);
        };
        subject.RegisterObserver(&first);
        subject.NotifyObservers({{"k", 1}});
        // The pass must look at the list as it grows; one working on a copy made at its start
        // would give 0 here.
        QCOMPARE(late.received.size(), 1);
    }

    // An observer that takes one out of the list from inside its Update (as a window does once it
    // has what it waited for): no other observer misses that payload, and the one taken out hears
    // nothing from then on. Also from inside a second pass that an observer started.
    void observerRemovedDuringAPass_data()
    {
        QTest::addColumn<QString>("removed");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<QStringList>("firstPass");
        QTest::addColumn<QStringList>("secondPass");
        // When r leaves, c moves up into its place and must still be called in this pass.
        QTest::newRow("removes itself") << "r" << false << QStringList{"a", "r", "c"} << QStringList{"a", "c"};
        // Removing a shifts r and c down while r is running: c must not be skipped, nor r called
        // twice.
        QTest::newRow("removes the one before") << "a" << false << QStringList{"a", "r", "c"} << QStringList{"r", "c"};
        // c is taken out before its turn, so it misses even the payload under way.
        QTest::newRow("removes the one after") << "c" << false << QStringList{"a", "r"} << QStringList{"a", "r"};
        // Payload 1 reaches a, which starts payload 2; that inner pass calls a2, r2 and c2, and r
        // removes itself in it. Back in the outer pass r is gone, so only c is left.
        QTest::newRow("removes itself in a nested pass")
            << "r" << true << QStringList{"a", "a2", "r2", "c2", "c"} << QStringList{"a", "c"};
    }
    void observerRemovedDuringAPass()
    {
        QFETCH(QString, removed);
        QFETCH(bool, nested);
        QFETCH(QStringList, firstPass);
        QFETCH(QStringList, secondPass);
        SubjectInterface subject;
        Recorder a, r, c;
        QHash<QString, Recorder*> byName{{"a", &a}, {"r", &r}, {"c", &c}};
        QStringList order;
        // The recorder is held by reference and must outlive its hook; the name is copied, since
        // the parameter may be gone when the hook runs.
        auto note = [&order](Recorder& who, const QString& name) {
            who.onUpdate = [&order, &who, name] {
                order << name + (who.received.last().value("k").toInt() == 2 ? "2" : "");
            };
        };
        note(a, "a");
        note(c, "c");
        r.onUpdate = [&] {
            const bool inner = r.received.last().value("k").toInt() == 2;
            order << (inner ? "r2" : "r");
            // Removes only at the level the row asks for. Payload 3 counts as not inner, so in the
            // rows that remove a or c, r asks again for an observer already gone, which must
            // change nothing.
            if (nested == inner)
                subject.RemoveObserver(byName.value(removed));
        };
        if (nested) {
            // Replaces the hook that note gave to a. Only payload 1 starts the inner pass; doing
            // so for payload 2 as well would recurse without end.
            a.onUpdate = [&] {
                const bool inner = a.received.last().value("k").toInt() == 2;
                order << (inner ? "a2" : "a");
                if (a.received.last().value("k").toInt() == 1)
                    subject.NotifyObservers({{"k", 2}});
            };
        }
        subject.RegisterObserver(&a);
        subject.RegisterObserver(&r);
        subject.RegisterObserver(&c);

        subject.NotifyObservers({{"k", 1}});
        QCOMPARE(order, firstPass);
        QCOMPARE(subject.ObserverCount(), 2);
        order.clear();
        // Uses 3 so that names get no "2" suffix and a starts no nested pass.
        subject.NotifyObservers({{"k", 3}});
        QCOMPARE(order, secondPass);
    }

    void destroyedObserversAreSkippedAndNothingIsPublishedWhileClosing()
    {
        SubjectInterface subject;
        Recorder kept;
        {
            Recorder gone;
            // This observer is destroyed while still registered; the subject must neither call it
            // nor count it afterwards.
            subject.RegisterObserver(&gone);
        }
        subject.RegisterObserver(&kept);
        subject.NotifyObservers({{"k", 1}});
        QCOMPARE(kept.received.size(), 1);
        QCOMPARE(subject.ObserverCount(), 1);

        App::IsClosing = true;
        subject.NotifyObservers({{"k", 2}});
        QCOMPARE(kept.received.size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestSubjectInterface)
#include "tst_subjectinterface.moc"
