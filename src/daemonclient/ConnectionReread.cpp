/*
 * Takes a changed API key or port over from config.xml after a failed request. AfterFailure passes
 * through the interval check, the read and the comparison with mAPIKey and mPort; a difference
 * replaces the held value, raises the change count and reports a new run. The timer, the last
 * failure text and the count are shared by the whole process.
 */
#include "daemonclient/ConnectionReread.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "daemonclient/DaemonRun.h"

#include <QElapsedTimer>

#include <utility>

namespace tavrin {

namespace {

struct RereadState {
    QElapsedTimer lastRead;
    QString lastFailure;
    quint64 changes = 0;
};

RereadState& state()
{
    static RereadState s;
    return s;
}

} // namespace

void ConnectionReread::AfterFailure(Cause cause)
{
    RereadState& s = state();
    // Leaves before the timer starts, so this case does not use up the interval for a later
    // failure.
    if (cause == Cause::KeyRefused && mAPIKey.isEmpty())
        return;
    if (s.lastRead.isValid() && s.lastRead.elapsed() < kMinIntervalMs)
        return;
    // Started before the read, so a failed read also holds off the next: after one at 0 ms, a
    // failure at 1500 ms is ignored and one at 2000 ms reads again.
    s.lastRead.start();

    QByteArray xml;
    try {
        xml = ReadConfigXML();
    } catch (const IOException& e) {
        // Traced once while the same failure lasts; the file is tried again at the next failure.
        if (e.Message() != std::exchange(s.lastFailure, e.Message()))
            App::tracelog(QStringLiteral("The daemon's config.xml could not be read again: ") + e.Message());
        return;
    }
    s.lastFailure.clear();
    if (xml.isEmpty())
        return;

    bool changed = false;
    // One parse for both.
    const ConfigXmlListener listener = ConfigXmlListenerOf(xml);
    const QString& key = listener.apiKey;
    if (!mAPIKey.isEmpty() && !key.isEmpty() && key != mAPIKey) {
        mAPIKey = key;
        changed = true;
        App::tracelog(QStringLiteral("The daemon's API key in config.xml has changed: requests carry the new one"));
    }
    // Port 0 stands for nothing to follow.
    const qint64 port = cause == Cause::Unreachable ? listener.Port() : 0;
    if (port != 0 && port != mPort) {
        App::tracelog(QStringLiteral("The daemon's listener in config.xml has moved from port ") + QString::number(mPort)
                      + QStringLiteral(" to port ") + QString::number(port) + QStringLiteral(": requests follow it"));
        mPort = port;
        changed = true;
    }
    if (!changed)
        return;
    // Counted once even when key and port both changed, and before the new run is announced.
    ++s.changes;
    DaemonRun::GetInstance()->NewRunSeen(QStringLiteral("its API key or listener in config.xml changed"));
}

quint64 ConnectionReread::Changes()
{
    return state().changes;
}

void ConnectionReread::ResetForTests()
{
    // The change count stays, so a test has to compare it with an earlier value.
    state().lastRead.invalidate();
    state().lastFailure.clear();
}

} // namespace tavrin
