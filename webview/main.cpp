// tavrin-webview: shows the application's web pages (the sign-in window, the release notes) in a
// process of its own, so the application never carries the web engine. The application starts it
// with "--mode sign-in" or "--mode release-notes" and "--parent PID" and talks to it over its
// standard input and output; it ends with its window, on "close", and when the application ends.

#include "HelperChannel.h"
#include "ReleaseNotesHelper.h"
#include "SignInHelper.h"
#include "WebEngineLog.h"
#include "platform/GuiStartRuntime.h"
#include "platform/QuietMessages.h"
#include "widgetkit/MainMenuBar.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

// Every engine process writes the engine's own log to the terminal: errors it recovers from by
// itself (a graphics context tried again on a virtual display) that tell the user nothing. Unless
// the engine's detail is asked for (its category's information) or the engine's flags name a log
// level, only its fatal errors print.
void QuietEngineLog()
{
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (webEngineLog().isInfoEnabled() || flags.contains("--log-level") || flags.contains("--enable-logging"))
        return;
    flags += " --log-level=3";
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
}

} // namespace

int main(int argc, char* argv[])
{
    QuietEngineLog();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(tavrin::platform::GuiStartRuntime::Before(argc), argv);
    tavrin::platform::GuiStartRuntime::After();
    QApplication::setApplicationName(QStringLiteral("tavrin"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    const QCommandLineOption modeOption(QStringLiteral("mode"), QStringLiteral("sign-in or release-notes"),
                                        QStringLiteral("mode"));
    const QCommandLineOption parentOption(QStringLiteral("parent"), QStringLiteral("the application's process ID"),
                                          QStringLiteral("pid"));
    parser.addOption(modeOption);
    parser.addOption(parentOption);
    parser.process(app);

    const QString mode = parser.value(modeOption);
    if (mode != QLatin1String("sign-in") && mode != QLatin1String("release-notes")) {
        std::fprintf(stderr, "tavrin-webview: unknown mode\n");
        return 2;
    }
#ifdef Q_OS_LINUX
    // Gone with the application even when our input stays open somewhere else.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    bool ok = false;
    const qint64 parent = parser.value(parentOption).toLongLong(&ok);
    if (ok && qint64(::getppid()) != parent)
        return 3;
#endif

    HelperChannel channel;
    if (!channel.isOpen())
        return 4;
    QObject::connect(&channel, &HelperChannel::ended, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    std::unique_ptr<SignInHelper> signIn;
    std::unique_ptr<ReleaseNotesHelper> notes;
    // Each helper starts the web engine as it makes its page. The engine's notes as it starts (its
    // graphics set-up, and that the sandbox is off where the demo or a run as root turns it off)
    // go to the engine's category as information.
    std::optional<tavrin::platform::QuietMessages> quietStart(std::in_place, webEngineLog(), QtInfoMsg);
    if (mode == QLatin1String("sign-in")) {
#ifdef Q_OS_MACOS
        // The menu bar stays visible while the window shows: the global bar, whose Edit items
        // reach the page through the window's handlers.
        MainMenuBar::GetInstance();
#endif
        signIn = std::make_unique<SignInHelper>();
        QObject::connect(&channel, &HelperChannel::message, signIn.get(), &SignInHelper::handle);
        QObject::connect(signIn.get(), &SignInHelper::send, &channel, &HelperChannel::send);
        QObject::connect(signIn.get(), &SignInHelper::finished, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        signIn->show();
    } else {
        notes = std::make_unique<ReleaseNotesHelper>();
        QObject::connect(&channel, &HelperChannel::message, notes.get(), &ReleaseNotesHelper::handle);
        QObject::connect(notes.get(), &ReleaseNotesHelper::send, &channel, &HelperChannel::send);
        QObject::connect(notes.get(), &ReleaseNotesHelper::finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
    }
    quietStart.reset();
    const int code = app.exec();
    // The web engine's pages go before the application object.
    signIn.reset();
    notes.reset();
    return code;
}
