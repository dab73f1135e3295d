#include "provisioning/LaunchAgentControl.h"

#include "base/App.h"
#include "common/IOException.h"
#include "common/RuntimeException.h"
#include "single/LaunchAgentLoader.h"
#include "platform/ProcessFamily.h"
#include "single/RuntimeFolder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/FileSteps.h"
#include "provisioning/LaunchControl.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace tavrin {

namespace {
LaunchAgentMessageHandler& messageHandler()
{
    static LaunchAgentMessageHandler handler;
    return handler;
}

void showMessage(const QString& message)
{
    if (messageHandler())
        messageHandler()(message);
    else
        App::tracelog(message);
}
} // namespace

QString LaunchAgentPlistPath(const QString& label)
{
    return QDir::toNativeSeparators(
        QDir(platform::SpecialFolders::LaunchAgents()).filePath(label + QStringLiteral(".plist")));
}

void EnableLaunchAgent(const QString& label)
{
    const QString plist = LaunchAgentPlistPath(label);
    if (label != LaunchControl::Label()) {
        platform::LaunchAgentLoader::Load(plist);
        return;
    }
    // The daemon's agent runs the installed daemon program as this application runs it, or nothing:
    // a list that names anything else is written again as the application writes it.
    const auto ownText = []() -> QByteArray {
        // Its log folder cannot be made: the list is not written either (and that is told at start).
        try {
            return LaunchControl().LaunchdPlist().toUtf8();
        } catch (const RuntimeException&) {
            return {};
        }
    };
    QString rewritten;
    platform::LaunchAgentLoader::LoadOwn(plist, ownText, &rewritten);
    if (!rewritten.isEmpty())
        App::tracelog(rewritten);
}

bool DisableLaunchAgent(const QString& label)
{
    const QString plist = LaunchAgentPlistPath(label);
    QString why;
    const int exitCode = platform::LaunchAgentLoader::Unload(plist, &why);
    if (exitCode != 0) {
        // The cause, when the loader can tell it (the agent's keeper cannot be proved gone, say).
        showMessage(QStringLiteral("The exit code is: ") + QString::number(exitCode)
                    + (why.isEmpty() ? QString() : QLatin1Char('\n') + why));
        return false;
    }
    try {
        FileSteps::Remove(plist);
    } catch (const IOException& error) {
        showMessage(error.Message());
    }
    return true;
}

int UnloadAgentOfList(const QString& plist, QString* why)
{
    const QString agents = platform::SpecialFolders::LaunchAgents();
    if (QDir::cleanPath(QFileInfo(plist).absoluteFilePath()) == QDir::cleanPath(agents)
        || platform::RuntimeFolder::Resolved(plist) == platform::RuntimeFolder::Resolved(agents)) {
        *why = QStringLiteral("%1 is the folder of this profile's launch agents' lists, not a list: nothing was stopped")
                   .arg(QDir::toNativeSeparators(plist));
        return 1;
    }
    const QString folder = QFileInfo(plist).absolutePath();
    // The profile known by either of its paths, as given and resolved.
    if (QDir::cleanPath(folder) != QDir::cleanPath(agents)
        && platform::RuntimeFolder::Resolved(folder) != platform::RuntimeFolder::Resolved(agents)) {
        *why = QStringLiteral("%1 is not the list of a launch agent of this profile, whose lists are in %2: nothing was stopped")
                   .arg(QDir::toNativeSeparators(plist), QDir::toNativeSeparators(agents));
        return 1;
    }
    // A list that is gone names its agent by its file name, as launchd names one: only the
    // application's own agent is unloaded so (its Library removed with it); a name mistyped names
    // no agent of this profile.
    const QFileInfo list(plist);
    if (!list.exists() && !list.isSymLink() && list.fileName() != LaunchControl::Label() + QStringLiteral(".plist")) {
        *why = QStringLiteral("%1 does not exist, and no launch agent of this profile has that name (its agent's list is %2): "
                              "nothing was stopped")
                   .arg(QDir::toNativeSeparators(plist), LaunchAgentPlistPath(LaunchControl::Label()));
        return 1;
    }
    return platform::LaunchAgentLoader::Unload(plist, why);
}

void SetLaunchAgentMessageHandler(LaunchAgentMessageHandler handler)
{
    messageHandler() = std::move(handler);
}

bool AgentEndsWithThisProcess(const QString& label)
{
#ifdef Q_OS_MACOS
    Q_UNUSED(label);
    return false;
#else
    if (::getpid() != 1)
        return false;
    // Reached from here only when it lives in this namespace (or below).
    const qint64 keeper = platform::LaunchAgentLoader::RunningPid(label);
    const int process = keeper > 0 ? platform::ProcessFamily::Open(keeper) : -1;
    if (process >= 0)
        ::close(process);
    return process >= 0;
#endif
}

} // namespace tavrin
