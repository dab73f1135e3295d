#include "platform/UrlOpeners.h"

#include "platform/ChildDescriptors.h"
#include "platform/OutsideText.h"
#include "platform/QuietMessages.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {

// A file in memory for what an opener prints, of the bound's size from the start and sealed so:
// a write past it fails (the opener is not killed for it, as by a pipe) and takes no memory.
// -1 when one cannot be had so.
int openTrace()
{
    const int trace = ::memfd_create("opener", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (trace < 0)
        return -1;
    if (::ftruncate(trace, UrlOpeners::kKeptBytes) != 0
        || ::fcntl(trace, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
        ::close(trace);
        return -1;
    }
    return trace;
}

// What the opener printed until now goes to the log; the trace is closed (the opener keeps its
// own descriptor of it). It wrote as far as the place it shares with us.
void logTrace(int trace, const QString& name)
{
    if (trace < 0)
        return;
    const off_t written = std::clamp<off_t>(::lseek(trace, 0, SEEK_CUR), 0, UrlOpeners::kKeptBytes);
    QByteArray said(qsizetype(written), Qt::Uninitialized);
    qsizetype have = 0;
    for (ssize_t got; have < said.size() && (got = ::pread(trace, said.data() + have, size_t(said.size() - have), off_t(have))) > 0;)
        have += got;
    said.truncate(have);
    ::close(trace);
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
    // What it prints goes to a file in memory, not a pipe: one that runs on after we ended would
    // die of the pipe's closed end at its next line. Without one, to nowhere.
    const int trace = openTrace();
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Its own session, as a program the desktop starts: the terminal's signals to us are not its.
    ChildDescriptors::Apply(*process, [trace] {
        ::setsid();
        if (trace >= 0) {
            ::dup2(trace, STDOUT_FILENO);
            ::dup2(trace, STDERR_FILENO);
        }
    });
    auto* patience = new QTimer(process);
    patience->setSingleShot(true);
    // Judged once: opened, or the next is tried; how a failed one ended follows what it said.
    auto judge = [patience, commands, done, trace, name](bool opened, const QString& ending) mutable {
        if (!done)
            return;
        patience->stop();
        logTrace(trace, name);
        if (!ending.isEmpty())
            qCWarning(tavrinDesktopLog).noquote() << name + ending;
        auto then = std::exchange(done, nullptr);
        if (!opened) {
            tryFirst(commands, std::move(then));
            return;
        }
        // Not within the process's signal: the caller may show a box.
        QTimer::singleShot(0, QCoreApplication::instance(), [then = std::move(then)] { then(true); });
    };
    auto shared = std::make_shared<decltype(judge)>(std::move(judge));
    QObject::connect(process, &QProcess::finished, process, [process, shared](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit)
            (*shared)(false, QStringLiteral(" ended by a signal"));
        else
            (*shared)(code == 0, code == 0 ? QString() : QStringLiteral(" ended with status %1").arg(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, shared](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        (*shared)(false, QLatin1String(": ") + process->errorString());
    });
    QObject::connect(patience, &QTimer::timeout, process, [shared] { (*shared)(true, QString()); });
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
