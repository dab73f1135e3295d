#pragma once

#include <QScopeGuard>
#include <QString>
#include <QStringList>

#include <functional>

// One start-up's daemon step, as the application runs it: whether the start-up went on, and the
// texts of the boxes shown meanwhile (each answered with Quit).
class StartupRun {
public:
    bool proceeded = false;
    QStringList boxes;

    static StartupRun Run(int timeoutMs);
    // Whether the daemon's program is bundled in the resources folder. When it is, the daemon the
    // keeper starts from now on only monitors the worker that listens, as real daemons may.
    static bool ServeFromAWorker();
    // Start-ups install the bundled daemon (or the one in resources) through the application's own
    // hooks; once the test is done the daemon's agent and keeper go, and the application's start-up
    // state is reset.
    static QScopeGuard<std::function<void()>> WithTheBundle(const QString& resources = QStringLiteral(TAVRIN_RESOURCES_DIR));
};
