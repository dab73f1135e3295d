/*
 * Holds at most one connection to RestartAnswered in a function-local static, which doubles as the
 * armed flag: it is valid from arming until the first answer or a reset.
 */
#include "ui/preferences/ListenerPortFollower.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "daemonclient/SystemController.h"

#include <QMetaObject>
#include <QPointer>

namespace tavrin {

namespace {
QMetaObject::Connection& Pending()
{
    static QMetaObject::Connection connection;
    return connection;
}
} // namespace

void ListenerPortFollower::FollowNextRestart()
{
    if (Armed())
        return;
    Pending() = QObject::connect(SystemController::GetInstance(), &SystemController::RestartAnswered, [] {
        // Disconnecting first makes this one-shot: a later restart does not read the port again
        // unless re-armed.
        QObject::disconnect(Pending());
        Pending() = {};
        SetApiPort();
        App::tracelog(QStringLiteral("ListenerPortFollower: daemon port is now ") + QString::number(mPort));
    });
}

bool ListenerPortFollower::Armed()
{
    return bool(Pending());
}

void ListenerPortFollower::ResetForTests()
{
    QObject::disconnect(Pending());
    Pending() = {};
}

} // namespace tavrin
