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
        received.append(payload);
        if (onUpdate)
            onUpdate();
    }
};
} // namespace

class TestSubjectInterface : public QObject {
    Q_OBJECT
private slots:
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
            if (late.received.isEmpty() && subject.ObserverCount() == 1)
                subject.RegisterObserver(&late);
        };
        subject.RegisterObserver(&first);
        subject.NotifyObservers({{"k", 1}});
        QCOMPARE(late.received.size(), 1);
    }

    void destroyedObserversAreSkippedAndNothingIsPublishedWhileClosing()
    {
        SubjectInterface subject;
        Recorder kept;
        {
            Recorder gone;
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
