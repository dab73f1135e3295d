#include "app/InstanceHandOver.h"

#include "app/AppShell.h"
#include "app/StartupWait.h"
#include "app/StartupWaitWindow.h"
#include "base/App.h"
#include "daemonclient/DaemonWake.h"
#include "single/SingleInstance.h"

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
                         // A start asks for the daemon as a user's action does: what it would
                         // have installed is installed again here (its Library removed meanwhile).
                         App::RunGuarded([] { tavrin::DaemonWake::ForUserAction(); });
                         App::RunGuarded([] { BringForward(WindowToShow(), WindowsUnder()); });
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

QList<QWidget*> InstanceHandOver::WindowsUnder()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return {};
    QList<QWidget*> under;
    for (QWidget* owner = modal->parentWidget(); owner; owner = owner->parentWidget()) {
        if (owner->isWindow() && !under.contains(owner))
            under.append(owner);
    }
    // The boxes are made without a parent: the main window is the one they ask about.
    if (QWidget* main = AppShell::MainWindowShown(); main && main != modal && !under.contains(main))
        under.append(main);
    return under;
}

void InstanceHandOver::BringForward(QWidget* window, const QList<QWidget*>& under)
{
    if (!window)
        return;
    // A question is no use over a window the user cannot see: what it stands over comes back
    // first, the question then on top of it.
    for (QWidget* behind : under) {
        if (behind && behind->isVisible() && (behind->windowState() & Qt::WindowMinimized))
            behind->setWindowState(behind->windowState() & ~Qt::WindowMinimized);
    }
    window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
}
