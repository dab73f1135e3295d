#include "daemonclient/DaemonWake.h"

#include "base/App.h"
#include "platform/LaunchAgentLoader.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavrin {

bool DaemonWake::ForUserAction()
{
    // One action runs in one turn of the event loop.
    static bool askedThisTurn = false;
    if (askedThisTurn)
        return false;
    if (QCoreApplication::instance()) {
        askedThisTurn = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { askedThisTurn = false; });
    }
    // The daemon's launch agent is labelled with the name of its home folder.
    return platform::LaunchAgentLoader::StartNow(App::supportFolderName());
}

} // namespace tavrin
