#include "platform/UrlOpeners.h"

#include <QProcess>
#include <QStandardPaths>

namespace tavrin::platform {

QList<UrlOpeners::Command> UrlOpeners::For(const QUrl& url)
{
    const QString address = QString::fromUtf8(url.toEncoded());
    const bool web = url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    QList<Command> commands;
    // A command given as words: its program found on PATH, the address where "%s" stands or last.
    const auto add = [&](QStringList words) {
        const QString program = words.isEmpty() ? QString() : QStandardPaths::findExecutable(words.takeFirst());
        if (program.isEmpty())
            return;
        bool placed = false;
        for (QString& word : words) {
            if (word.contains(QLatin1String("%s"))) {
                word.replace(QLatin1String("%s"), address);
                placed = true;
            }
        }
        commands.append({program, placed ? words : words << address});
    };
    add({QStringLiteral("xdg-open")});
    if (web) {
        for (const QString& entry : qEnvironmentVariable("BROWSER").split(QLatin1Char(':'), Qt::SkipEmptyParts))
            add(QProcess::splitCommand(entry));
    }
    add({QStringLiteral("gio"), QStringLiteral("open")});
    for (const char* opener : {"kde-open5", "kde-open", "exo-open", "gnome-open"})
        add({QLatin1String(opener)});
    if (web) {
        for (const char* browser : {"x-www-browser", "sensible-browser", "firefox", "chromium", "google-chrome"})
            add({QLatin1String(browser)});
    }
    return commands;
}

bool UrlOpeners::Open(const QUrl& url)
{
    for (const Command& command : For(url)) {
        if (QProcess::startDetached(command.program, command.arguments))
            return true;
    }
    return false;
}

} // namespace tavrin::platform
