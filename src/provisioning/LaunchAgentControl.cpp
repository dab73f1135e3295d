#include "provisioning/LaunchAgentControl.h"

#include "base/App.h"
#include "common/IOException.h"
#include "platform/LaunchAgentLoader.h"
#include "platform/SpecialFolders.h"
#include "provisioning/FileSteps.h"

#include <QDir>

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
    platform::LaunchAgentLoader::Load(LaunchAgentPlistPath(label));
}

bool DisableLaunchAgent(const QString& label)
{
    const QString plist = LaunchAgentPlistPath(label);
    const int exitCode = platform::LaunchAgentLoader::Unload(plist);
    if (exitCode != 0) {
        showMessage(QStringLiteral("The exit code is: ") + QString::number(exitCode));
        return false;
    }
    try {
        FileSteps::Remove(plist);
    } catch (const IOException& error) {
        showMessage(error.Message());
    }
    return true;
}

void SetLaunchAgentMessageHandler(LaunchAgentMessageHandler handler)
{
    messageHandler() = std::move(handler);
}

} // namespace tavrin
