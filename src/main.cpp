#include "base/App.h"
#include "app/AppShell.h"
#include "app/ApplicationHooks.h"
#include "platform/LaunchAgentLoader.h"
#include "base/TraceLog.h"
#include "platform/SingleInstance.h"
#include "platform/SpecialFolders.h"
#include "platform/StandardStreams.h"

#include <QApplication>
#include <QWidget>
#include <QCoreApplication>
#include <cstring>

#include <QTimer>
#include <QUrl>

namespace {
// A URL handed over on the command line (how a desktop opens the application for a URL).
bool isUrlArgument(const QString& argument)
{
    if (argument.startsWith(QLatin1Char('-')))
        return false;
    const QUrl url(argument, QUrl::StrictMode);
    // One-letter schemes are drive letters, not URLs.
    return url.isValid() && url.scheme().size() > 1 && !url.isLocalFile();
}
} // namespace

int main(int argc, char** argv)
{
    // Qt's warnings go to descriptor 2, whatever took that number when it was closed at start.
    tavrin::platform::StandardStreams::OpenClosedOnNull();
    // "--unload-agent PLIST": unloads a launch agent the way the application itself does (the
    // demo's clean-up uses it, without a display), then ends with the loader's exit code.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--unload-agent") == 0) {
            QCoreApplication core(argc, argv);
            return tavrin::platform::LaunchAgentLoader::Unload(QString::fromLocal8Bit(argv[i + 1]));
        }
    }

    AppShell app(argc, argv);
    // Before the lock makes the profile's folder: a profile that cannot be reached must not be
    // made anew elsewhere, and one that another user can reach must not be used at all.
    if (!AppShell::ProfileCanBeReached() || !AppShell::ProfileIsOurs())
        return 1;
    const QStringList arguments = app.arguments().mid(1);
    // One instance per profile: two would each post their own copy of the daemon's settings.
    tavrin::platform::SingleInstance instance(tavrin::platform::SpecialFolders::Library());
    if (!instance.Claim(arguments)) {
        // Handed over to the first instance, or no start at all here: then the user is told why.
        if (instance.Refusal().isEmpty())
            return 0;
        AppShell::SayCannotStart(instance.Refusal());
        return 1;
    }
    for (const QString& note : instance.Notes())
        tavrin::TraceLog::AddStartNote(note);
    tavrin::EndOnStopSignals();
    auto handleUrls = [&app](const QStringList& given) {
        for (const QString& argument : given) {
            if (!isUrlArgument(argument))
                continue;
            QTimer::singleShot(0, &app, [argument] {
                App::RunGuarded([argument] { AppShell::Event_HandleAppleEvent(QStringLiteral("GURL"), argument); });
            });
        }
    };
    QObject::connect(&instance, &tavrin::platform::SingleInstance::activationRequested, &app,
                     [handleUrls](const QStringList& given) {
                         App::RunGuarded([&] {
                             // A question or set-up window that is open comes first; else the main window.
                             if (QWidget* modal = QApplication::activeModalWidget()) {
                                 modal->show();
                                 App::BringWindowToFront(modal);
                             } else {
                                 AppShell::ShowMainWindow();
                             }
                         });
                         handleUrls(given);
                     });
    tavrin::InstallApplicationHooks();
    app.ScheduleOpen();
    handleUrls(arguments);
    return app.exec();
}
