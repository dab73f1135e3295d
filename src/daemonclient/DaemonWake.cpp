#include "daemonclient/DaemonWake.h"

#include "base/App.h"
#include "platform/LaunchAgentLoader.h"

#include <QCoreApplication>
#include <QTimer>

namespace tavrin {

void DaemonWake::ForUserAction()
{
    // One action runs in one turn of the event loop.
    static bool askedThisTurn = false;
    if (askedThisTurn)
        return;
    if (QCoreApplication::instance()) {
        askedThisTurn = true;
        QTimer::singleShot(0, QCoreApplication::instance(), [] { askedThisTurn = false; });
    }
    // The daemon's launch agent is labelled with the name of its home folder.
    platform::LaunchAgentLoader::StartNow(App::supportFolderName());
}

} // namespace tavrin
