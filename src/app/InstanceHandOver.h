#pragma once

#include <QList>
#include <QStringList>

class QObject;
class QWidget;

namespace tavrin::platform {
class SingleInstance;
} // namespace tavrin::platform

// What this instance does when a later start of its profile hands over to it (a launcher or a
// desktop file starting the application again): what the daemon needs and is missing is installed
// again and its keeper asked to start it, as for a user's action, the window the user deals with
// now comes forward (an open question over its windows, restored when minimised), and the URLs
// that start was given are opened as at a start of this one.
class InstanceHandOver {
public:
    InstanceHandOver() = delete;

    // From now on, for as long as context lives, each hand-over of the instance is received.
    static void Receive(tavrin::platform::SingleInstance& instance, QObject* context);
    // Opens each URL among the arguments once the event loop runs.
    static void OpenUrls(const QStringList& arguments, QObject* context);
    // The window that comes forward: an open question or set-up window first, else the window of
    // the start-up's wait, else the main window (shown first).
    static QWidget* WindowToShow();
    // The windows an open question stands over: the windows it was made in and the main window
    // (the boxes are made without a parent). None while no question is open.
    static QList<QWidget*> WindowsUnder();
    // Restored when minimised (to maximised or full screen when it was), shown, raised and
    // activated, after each shown window of under that is minimised has been restored (not
    // raised: the window comes forward over them). On X11 Qt asks the window manager for the
    // activation (_NET_ACTIVE_WINDOW, as the application's own request), which its rule against
    // focus stealing lets through; a window only mapped or raised would stay behind the one the
    // user last typed in.
    static void BringForward(QWidget* window, const QList<QWidget*>& under = {});
};
