#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tavrin::platform {

// The programs that may open a URL where the desktop's own way is not taken (a session that names
// no runtime folder): the desktop's opener first; for a web link the browsers the user named in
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
    // Starts the first of them that starts; false when none did.
    static bool Open(const QUrl& url);
};

} // namespace tavrin::platform
