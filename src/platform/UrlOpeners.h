#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace tavrin::platform {

// The programs that may open a URL, in every session: the desktop's opener first (a sandbox puts
// its own there, which asks the desktop outside); for a web link the browsers the user named in
// BROWSER (entries separated by colons, "%s" standing for the address, else it is added at the
// end); then the common openers, and for a web link the system's browsers. Each is a program and
// its arguments, never a shell line.
class UrlOpeners {
public:
    struct Command {
        QString program;
        QStringList arguments;
    };
    // The commands for the URL, in the order they are tried, of programs that PATH finds now.
    static QList<Command> For(const QUrl& url);
    // How long an opener may run before it counts as having opened the URL: a browser started
    // directly (or the desktop's opener that runs one) runs while its window is open, whereas an
    // opener that cannot open it says so by its status at once.
    static constexpr int kStillRunningMs = 5000;
    // How much of what an opener prints is kept: the start of it, what says why it failed.
    static constexpr int kKeptBytes = 64 * 1024;
    // Tries them in turn, each in a session of its own, until one opened the URL: it ended with
    // status 0, or it still runs after kStillRunningMs; else the next is tried. What they print
    // until then, up to kKeptBytes, goes to the "tavrin.desktop" log, warnings; a write past that
    // fails, and costs us nothing however long it goes on. Never waits: done(true) once one
    // opened it, done(false) after the last failed, from the event loop. An opener still running
    // when this process ends is left running, and writes on without harm: what it prints goes to
    // a file of its own, never a pipe that closes with us.
    static void Open(const QUrl& url, std::function<void(bool opened)> done);
};

} // namespace tavrin::platform
