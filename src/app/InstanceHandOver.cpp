#include "app/InstanceHandOver.h"

#include "app/AppShell.h"
#include "app/StartupWait.h"
#include "app/StartupWaitWindow.h"
#include "base/App.h"
#include "platform/SingleInstance.h"

#include <QApplication>
#include <QTimer>
#include <QUrl>
#include <QWidget>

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

void InstanceHandOver::Receive(tavrin::platform::SingleInstance& instance, QObject* context)
{
    QObject::connect(&instance, &tavrin::platform::SingleInstance::activationRequested, context,
                     [context](const QStringList& given) {
                         App::RunGuarded([] { BringForward(WindowToShow()); });
                         OpenUrls(given, context);
                     });
}

void InstanceHandOver::OpenUrls(const QStringList& arguments, QObject* context)
{
    for (const QString& argument : arguments) {
        if (!isUrlArgument(argument))
            continue;
        QTimer::singleShot(0, context, [argument] {
            App::RunGuarded([argument] { AppShell::Event_HandleAppleEvent(QStringLiteral("GURL"), argument); });
        });
    }
}

QWidget* InstanceHandOver::WindowToShow()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    // Before the main window: the start-up still waits for the daemon.
    if (QWidget* wait = StartupWait::Window())
        return wait;
    AppShell::ShowMainWindow();
    return AppShell::MainWindowShown();
}

void InstanceHandOver::BringForward(QWidget* window)
{
    if (!window)
        return;
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
