/*
 * Builds the text of the daemon's launch agent property list and writes it when no such file
 * exists. CreatePlistFile prepares the agents folder, takes the text from LaunchdPlist and stores
 * it, turning each failure into a trace line and an InstallProblems entry. LaunchdPlist is not a
 * pure getter: the log paths it fills in come from methods that create the log folder first. One
 * label names the support folder, the list's file and the agent, so all three change together.
 */
#include "provisioning/LaunchControl.h"

#include "base/App.h"
#include "common/RuntimeException.h"
#include "platform/PrivateFiles.h"
#include "platform/SpecialFolders.h"
#include "provisioning/FileSteps.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"

#include <QDir>
#include <QHash>

namespace tavrin {

QString LaunchControl::Label()
{
    return App::supportFolderName();
}

namespace {

// Lines 21 and 22 are indented with blanks, the rest with tabs: the daemon's agent has always
// looked like this, and the file is compared byte for byte.
const char* const kDaemonTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "\t<dict>\n"
    "\t\t<key>Label</key>\n"
    "\t\t<string>${LAUNCHD_NAME}</string>\n"
    "\n"
    "\t\t<key>ProgramArguments</key>\n"
    "\t\t<array>\n"
    "\t\t\t<string>${DAEMON_PATH}</string>\n"
    "\t\t\t<string>-home</string>\n"
    "\t\t\t<string>${CONFIGURATION_PATH}</string>\n"
    "\t\t</array>\n"
    "\n"
    "\t\t<key>EnvironmentVariables</key>\n"
    "\t\t<dict>\n"
    "\t\t\t<key>HOME</key>\n"
    "\t\t\t<string>${HOME}</string>\n"
    "\t\t\t<key>TQNORESTART</key>\n"
    "\t\t\t<string>1</string>\n"
    "                    <key>TQTRACE</key>\n"
    "                        <string>events</string>\n"
    "\t\t</dict>\n"
    "\n"
    "\t\t<key>KeepAlive</key>\n"
    "\t\t<true/>\n"
    "\n"
    "\t\t<key>LowPriorityIO</key>\n"
    "\t\t<true/>\n"
    "\n"
    "\t\t<key>ProcessType</key>\n"
    "\t\t<string>Background</string>\n"
    "\n"
    "\t\t<key>StandardOutPath</key>\n"
    "\t\t<string>${STANDARD_OUT}</string>\n"
    "\n"
    "\t\t<key>StandardErrorPath</key>\n"
    "\t\t<string>${STANDARD_ERROR}</string>\n"
    "\t</dict>\n"
    "</plist>\n";

// Only composes the path, so error messages and ErrorLogPath can use it without touching the disk.
QString daemonLogFolderPath()
{
    return QDir(platform::SpecialFolders::Logs()).filePath(QStringLiteral("tavrind"));
}

QString daemonLogFolder()
{
    FileSteps::MakeFolder(platform::SpecialFolders::Logs());
    const QString folder = daemonLogFolderPath();
    FileSteps::MakeFolder(folder);
    // Runs on each call, so a folder that already existed is restricted too.
    platform::PrivateFiles::Restrict(folder);
    return folder;
}

// Fills every "${NAME}" in one pass, so a value that itself holds such a text stays as it is.
QString fill(const QString& text, const QHash<QString, QString>& values)
{
    QString result;
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(QStringLiteral("${"), from);
        const qsizetype end = start < 0 ? -1 : text.indexOf(QLatin1Char('}'), start);
        // Reached when no "${" is left or the last one is never closed: the rest is copied as it
        // stands.
        if (end < 0) {
            result += text.mid(from);
            return result;
        }
        // In "a${HOME}b", start is 1 and end is 7, so the name is the 4 characters from index 3,
        // "HOME", and the search goes on at index 8.
        const QString name = text.mid(start + 2, end - start - 2);
        result += text.mid(from, start - from);
        // An unknown name is copied with its "${" and "}", so it stays visible in the result
        // instead of vanishing.
        result += values.contains(name) ? values.value(name) : text.mid(start, end - start + 1);
        from = end + 1;
    }
}

} // namespace

void LaunchControl::CreatePlistFile()
{
    // Without the property list the daemon never starts: each failure is traced and kept for the
    // start-up's message; the next start writes it again.
    const QString agents = platform::SpecialFolders::LaunchAgents();
    const QString path = LaunchAgentPlistPath(Label());
    auto report = [](const QString& what, const RuntimeException& error) {
        App::tracelog(what + QStringLiteral("\nError number: ") + QString::number(error.ErrorNumber())
                      + QStringLiteral(" - ") + error.Message());
        // Added as a plain problem, not a blocking one: InstallProblems::Blocking() is unaffected
        // by a failure here.
        InstallProblems::Add(what + QStringLiteral(": ") + error.Message());
    };
    try {
        FileSteps::MakeFolder(agents);
        platform::PrivateFiles::Restrict(agents);
    } catch (const RuntimeException& error) {
        report(QStringLiteral("The launch agents folder %1 could not be created").arg(QDir::toNativeSeparators(agents)), error);
        return;
    }
    // An existing list is kept whatever it holds; for the daemon's label, EnableLaunchAgent passes
    // the expected text to the loader.
    if (FileSteps::Exists(path))
        return;
    QString text;
    try {
        // Building the text creates the log folder, so a failure here is reported as that
        // folder's, and no list is written.
        text = LaunchdPlist();
    } catch (const RuntimeException& error) {
        report(QStringLiteral("The daemon's log folder %1 could not be created")
                   .arg(QDir::toNativeSeparators(daemonLogFolderPath())),
               error);
        return;
    }
    try {
        // WriteAll leaves no partial file behind, which the existence check above would take for a
        // finished list at the next start.
        FileSteps::WriteAll(path, text.toUtf8(), platform::PrivateFiles::kFileMode);
    } catch (const RuntimeException& error) {
        report(QStringLiteral("The daemon's launch agent %1 could not be written").arg(QDir::toNativeSeparators(path)), error);
    }
}

QString LaunchControl::LaunchdPlist() const
{
    const QDir support(QDir(platform::SpecialFolders::ApplicationSupport()).filePath(Label()));
    const QString daemonPath = QDir::toNativeSeparators(support.filePath(QStringLiteral("bin/tavrind")));
    QHash<QString, QString> values;
    // Each value is escaped because it lands inside an XML string element: a home folder named
    // "A&B" must appear as "A&amp;B" or the list would not parse.
    values.insert(QStringLiteral("LAUNCHD_NAME"), Label().toHtmlEscaped());
    values.insert(QStringLiteral("DAEMON_PATH"), daemonPath.toHtmlEscaped());
    values.insert(QStringLiteral("HOME"), QDir::toNativeSeparators(platform::SpecialFolders::Home()).toHtmlEscaped());
    values.insert(QStringLiteral("STANDARD_OUT"), StandardOutPath().toHtmlEscaped());
    values.insert(QStringLiteral("STANDARD_ERROR"), StandardErrorPath().toHtmlEscaped());
    values.insert(QStringLiteral("CONFIGURATION_PATH"), QDir::toNativeSeparators(support.path()).toHtmlEscaped());
    return fill(QString::fromUtf8(kDaemonTemplate), values);
}

QString LaunchControl::StandardOutPath() const
{
    return QDir::toNativeSeparators(daemonLogFolder() + QStringLiteral("/tavrind.log"));
}

QString LaunchControl::StandardErrorPath() const
{
    // Called only for its effect of creating the folder; the path itself comes from ErrorLogPath.
    daemonLogFolder();
    return ErrorLogPath();
}

QString LaunchControl::ErrorLogPath()
{
    return QDir::toNativeSeparators(daemonLogFolderPath() + QStringLiteral("/tavrind-error.log"));
}

} // namespace tavrin
