#include "app/App.h"
#include "app/ApplicationHooks.h"
#include "platform/LaunchAgentLoader.h"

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
    // "--unload-agent PLIST": unloads a launch agent the way the application itself does (the
    // demo's clean-up uses it, without a display), then ends with the loader's exit code.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--unload-agent") == 0) {
            QCoreApplication core(argc, argv);
            return tavrin::platform::LaunchAgentLoader::Unload(QString::fromLocal8Bit(argv[i + 1]));
        }
    }

    App app(argc, argv);
    tavrin::InstallApplicationHooks();
    app.ScheduleOpen();
    const QStringList arguments = app.arguments().mid(1);
    for (const QString& argument : arguments) {
        if (!isUrlArgument(argument))
            continue;
        QTimer::singleShot(0, &app, [argument] {
            App::RunGuarded([argument] { App::Event_HandleAppleEvent(QStringLiteral("GURL"), argument); });
        });
    }
    return app.exec();
}
