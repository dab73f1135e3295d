#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// A network of a test's own: a fresh network namespace with only the loopback, in which the
// system's range of local ports can be narrowed without touching the machine's. A test function
// runs again, whole, in a copy of its program inside such a network (TAVRIN_IN_OWN_NETWORK).
class OwnNetwork {
public:
    // True in the copy.
    static bool Inside();
    // Why no such network can be had here ("" when it can): containers often forbid the
    // namespace, or keep its settings read-only.
    static QString Refusal();
    // Runs the current test function (its current data row only) again in the copy; false when
    // the copy failed or skipped, with what it wrote. asThisUser: a plain user stays himself there
    // (his row of private folders and the processes he started outside are his in the copy too),
    // rather than root of a user namespace around it.
    static bool RunCurrentTest(QByteArray& output, bool asThisUser = false);
    // In the copy: the loopback of a fresh namespace is down.
    static bool BringLoopbackUp();
    // In the copy: from now on the system gives out local ports from first to last only.
    static bool SetLocalPorts(quint16 first, quint16 last);
};

// Outside the copy, ends the test function with the copy's verdict (or skips it, with the reason
// no network of its own can be had here); in the copy, brings the loopback up and goes on.
#define TAVRIN_IN_OWN_NETWORK()                                                 \
    do {                                                                        \
        if (!OwnNetwork::Inside()) {                                            \
            const QString ownNetworkRefusal = OwnNetwork::Refusal();            \
            if (!ownNetworkRefusal.isEmpty())                                   \
                QSKIP(qPrintable(ownNetworkRefusal));                           \
            QByteArray ownNetworkOutput;                                        \
            QVERIFY2(OwnNetwork::RunCurrentTest(ownNetworkOutput), ownNetworkOutput.constData()); \
            return;                                                             \
        }                                                                       \
        QVERIFY(OwnNetwork::BringLoopbackUp());                                 \
    } while (false)
