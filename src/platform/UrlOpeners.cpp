#include "platform/UrlOpeners.h"

#include "platform/ChildDescriptors.h"
#include "platform/OutsideText.h"
#include "platform/QuietMessages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <memory>
#include <utility>

#include <unistd.h>

namespace tavrin::platform {

namespace {

void logOutput(QProcess& process, const QString& name)
{
    const QByteArray said = process.readAll();
    for (const QByteArray& line : said.split('\n'))
        if (!line.trimmed().isEmpty())
            qCWarning(tavrinDesktopLog).noquote() << name + QLatin1String(": ")
                   + OutsideText::Unisolated(OutsideText::Line(QString::fromLocal8Bit(line)));
}

// Starts the first command; the rest are tried when it did not open the URL.
void tryFirst(QList<UrlOpeners::Command> commands, std::function<void(bool)> done)
{
    if (commands.isEmpty()) {
        QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done)] { done(false); });
        return;
    }
    const UrlOpeners::Command command = commands.takeFirst();
    const QString name = QFileInfo(command.program).fileName();
    // No parent: an opener that runs on (a browser) is not killed with this process.
    auto* process = new QProcess;
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Its own session, as a program the desktop starts: the terminal's signals to us are not its.
    ChildDescriptors::Apply(*process, [] { ::setsid(); });
    auto* patience = new QTimer(process);
    patience->setSingleShot(true);
    // Judged once: opened, or the next is tried.
    auto judge = [patience, commands, done](bool opened) mutable {
        if (!done)
            return;
        patience->stop();
        auto then = std::exchange(done, nullptr);
        if (!opened) {
            tryFirst(commands, std::move(then));
            return;
        }
        // Not within the process's signal: the caller may show a box.
        QTimer::singleShot(0, QCoreApplication::instance(), [then = std::move(then)] { then(true); });
    };
    auto shared = std::make_shared<decltype(judge)>(std::move(judge));
    QObject::connect(process, &QProcess::readyRead, process, [process, name] { logOutput(*process, name); });
    QObject::connect(process, &QProcess::finished, process, [process, name, shared](int code, QProcess::ExitStatus status) {
        logOutput(*process, name);
        const bool opened = status == QProcess::NormalExit && code == 0;
        if (!opened)
            qCWarning(tavrinDesktopLog).noquote() << name + (status == QProcess::NormalExit ? QStringLiteral(" ended with status %1").arg(code)
                                                                                                : QStringLiteral(" ended by a signal"));
        process->deleteLater();
        (*shared)(opened);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, name, shared](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        qCWarning(tavrinDesktopLog).noquote() << name + QLatin1String(": ") + process->errorString();
        process->deleteLater();
        (*shared)(false);
    });
    QObject::connect(patience, &QTimer::timeout, process, [shared] { (*shared)(true); });
    // Counted from its start: the time a busy machine takes to start it is not its own.
    QObject::connect(process, &QProcess::started, patience, [patience] { patience->start(UrlOpeners::kStillRunningMs); });
    process->start();
}

} // namespace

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

void UrlOpeners::Open(const QUrl& url, std::function<void(bool opened)> done)
{
    tryFirst(For(url), std::move(done));
}

} // namespace tavrin::platform
