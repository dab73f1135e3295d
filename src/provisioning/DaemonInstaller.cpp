#include "provisioning/DaemonInstaller.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/OutOfBoundsException.h"
#include "platform/CheckedProgram.h"
#include "platform/OutsideText.h"
#include "platform/OwnFolders.h"
#include "single/LaunchAgentLoader.h"
#include "platform/PrivateFiles.h"
#include "platform/ResourceFolder.h"
#include "platform/SpecialFolders.h"
#include "provisioning/DaemonConfigFile.h"
#include "provisioning/FileSteps.h"
#include "provisioning/InstallProblems.h"
#include "provisioning/LaunchAgentControl.h"
#include "provisioning/LaunchControl.h"
#include "widgetkit/MessageBoxes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace tavrin {

namespace {

int gStageCode = App::StageCode;

// How long the daemon may take to print its version.
constexpr int kVersionTimeoutMs = 10000;

const char* const kLogRotatorTemplate =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Label</key>\n"
    "\t<string>com.tavrin.log-rotate</string>\n"
    "\t<key>ProgramArguments</key>\n"
    "\t<array>\n"
    "\t\t<string>~/Library/Application Support/com.tavrin.tavrind/bin/log-rotate</string>\n"
    "\t</array>\n"
    "\t<key>StartCalendarInterval</key>\n"
    "\t<dict>\n"
    "\t\t<key>Hour</key>\n"
    "\t\t<integer>0</integer>\n"
    "\t\t<key>Minute</key>\n"
    "\t\t<integer>0</integer>\n"
    "\t</dict>\n"
    "</dict>\n"
    "</plist>\n";

void traceError(const QString& text, const RuntimeException& error)
{
    App::tracelog(text + QStringLiteral("\nError number: ") + QString::number(error.ErrorNumber())
                  + QStringLiteral(" - ") + error.Message());
}

// A failure that keeps the daemon from running, kept for the start-up's message.
void report(const QString& what, const QString& path, const RuntimeException& error)
{
    InstallProblems::Add(what.arg(QDir::toNativeSeparators(path)) + QStringLiteral(": ") + error.Message());
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// The daemon's program or a folder above it is not safely ours: nothing is run from there.
void refuse(const QString& unsafe)
{
    const QString problem = platform::CheckedProgram::DaemonProgramRefusal(unsafe);
    // Asked again at every reload of the agent: traced once.
    if (!InstallProblems::All().contains(problem))
        App::tracelog(QStringLiteral("tavrind is not run: ") + unsafe);
    InstallProblems::AddBlocking(problem);
}

// A new program is copied beside the old one under this name and then renamed over it, so the
// daemon's program is never missing.
QString temporaryProgramPath()
{
    return native(QDir(DaemonInstaller::BinFolderPath()).filePath(QStringLiteral(".tavrind.new")));
}

void discardTemporaryProgram()
{
    try {
        if (FileSteps::Exists(temporaryProgramPath()))
            FileSteps::Remove(temporaryProgramPath());
    } catch (const IOException&) {
        // A leftover is removed by the next copy.
    }
}

} // namespace

bool DaemonInstaller::MayRunProgram()
{
    const QString unsafe = platform::CheckedProgram::Unsafe(DaemonInstaller().DaemonTargetPath());
    if (unsafe.isEmpty())
        return true;
    refuse(unsafe);
    return false;
}

QString DaemonInstaller::Missing()
{
    for (const QString& path : {SupportFolderPath(), DaemonInstaller().DaemonTargetPath(), LaunchAgentPlistPath(LaunchControl::Label())}) {
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT)
            return path;
    }
    return {};
}

bool DaemonInstaller::InstallWhatIsMissing(const std::function<void()>& install)
{
    // Nothing is made where the profile's folder went away: it is the user's to put back.
    if (const QString gone = platform::OwnFolders::Gone(); !gone.isEmpty()) {
        App::tracelog(QStringLiteral("The profile's folder %1 is gone: nothing is installed").arg(gone));
        return false;
    }
    const QString missing = Missing();
    if (missing.isEmpty())
        return false;
    // Nor where a start would refuse the profile (a folder on its path is another user's, or others
    // can change it): what is missing there is not ours to fill. The user is told so in the
    // start's words, in place of an install.
    if (const QString refusal = platform::OwnFolders::ProfileRefusal(); !refusal.isEmpty()) {
        App::tracelog(QStringLiteral("Missing: %1: nothing is installed: %2").arg(missing, refusal));
        QTimer::singleShot(0, QCoreApplication::instance(), [refusal] {
            App::RunGuarded([&refusal] { MessageBoxes::ShowAlertOfKind(QStringLiteral("tavrin.Daemon.profileRefused"), AlertType::Stop, refusal); });
        });
        return false;
    }
    App::tracelog(QStringLiteral("Missing: %1: tavrind is installed again").arg(missing));
    const QString config = DaemonConfigFile::Locate();
    const bool configMissing = !QFileInfo::exists(config);
    install();
    // The daemon makes its configuration anew: the folders listed a moment before go from the
    // window, which says why once. (From the loop: the user's action goes on meanwhile.)
    if (configMissing) {
        const QString text = QStringLiteral("tavrind's configuration %1 was missing, so tavrind was installed again and makes "
                                            "a new one, with a new device ID and no folders. The folders listed before are "
                                            "no longer shared from this device until they are added again.")
                                 .arg(OutsideText::Visible(native(config)));
        QTimer::singleShot(0, QCoreApplication::instance(), [text] {
            App::RunGuarded(
                [&text] { MessageBoxes::ShowAlertOfKind(QStringLiteral("tavrin.Daemon.configurationMadeAnew"), AlertType::Warning, text); });
        });
    }
    return true;
}

QString DaemonInstaller::SupportFolderPath()
{
    return native(QDir(platform::SpecialFolders::ApplicationSupport()).filePath(LaunchControl::Label()));
}

QString DaemonInstaller::BinFolderPath()
{
    return native(QDir(SupportFolderPath()).filePath(QStringLiteral("bin")));
}

QString DaemonInstaller::DaemonSourcePath() const
{
    return ResourceFolder::FilePath(QStringLiteral("tavrind"));
}

QString DaemonInstaller::DaemonTargetPath() const
{
    return native(QDir(BinFolderPath()).filePath(QStringLiteral("tavrind")));
}

int DaemonInstaller::StageCode()
{
    return gStageCode;
}

void DaemonInstaller::SetStageCodeForTests(int stageCode)
{
    gStageCode = stageCode;
}

void DaemonInstaller::CopyDaemon()
{
    // The agent's property list is written only once the program is in place, so no loaded agent
    // ever retries a missing program.
    InstallProblems::Clear();
    const QString source = DaemonSourcePath();
    const QString support = SupportFolderPath();
    // Nothing is run from a folder another user could have put there or changed: not even for
    // its version. A program of ours that others could have written to is replaced.
    const QString unsafe = platform::CheckedProgram::Unsafe(DaemonTargetPath());
    struct stat program {};
    const bool unsafeProgram = !unsafe.isEmpty() && platform::CheckedProgram::Unsafe(BinFolderPath()).isEmpty()
                               && ::lstat(QFile::encodeName(DaemonTargetPath()).constData(), &program) == 0
                               && S_ISREG(program.st_mode) && program.st_uid == ::geteuid();
    if (!unsafe.isEmpty() && !unsafeProgram) {
        refuse(unsafe);
        return;
    }
    try {
        FileSteps::MakeFolder(support);
        platform::PrivateFiles::Restrict(support);
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when trying to create ~/Library/Application Support/com.tavrin.tavrind folder"),
                   error);
        report(QStringLiteral("The daemon's folder %1 could not be created"), support, error);
        return;
    }

    CopyApiJson(support);

    const QString bin = BinFolderPath();
    try {
        FileSteps::MakeFolder(bin);
        platform::PrivateFiles::Restrict(bin);
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when trying to create bin folder at ") + bin, error);
        report(QStringLiteral("The daemon's folder %1 could not be created"), bin, error);
        return;
    }

    const QString target = DaemonTargetPath();
    const bool installed = FileSteps::Exists(target);
    // A program that cannot tell its version is damaged (emptied, cut short, not a program at
    // all): it counts as missing and is copied again.
    bool damaged = unsafeProgram;
    if (installed && !damaged) {
        // The program is there: its agent may be written (when missing) and loaded.
        LaunchControl().CreatePlistFile();
        const QString sourceVersion = GetVersion(source);
        const QString installedVersion = GetVersion(target);
        damaged = installedVersion.isEmpty();
        if (damaged)
            App::tracelog(QStringLiteral("The installed tavrind does not tell its version: it is installed again"));
        else if (!IsNewerVersion(sourceVersion, installedVersion)) {
            EnableLaunchAgent(LaunchControl::Label());
            return;
        }
    }

    // The new program goes in beside the old one first: a failed copy leaves the daemon as it was.
    try {
        discardTemporaryProgram();
        FileSteps::Copy(source, temporaryProgramPath());
        // Only its owner may change it, whatever modes the bundled copy has.
        if (!platform::PrivateFiles::Restrict(temporaryProgramPath()))
            throw IOException(QStringLiteral("its permissions cannot be set"));
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when trying to copy tavrind to bin folder "), error);
        report(QStringLiteral("The daemon program could not be copied to %1"), target, error);
        discardTemporaryProgram();
        if (damaged)
            InstallProblems::AddBlocking(QStringLiteral("The installed daemon program %1 cannot be run and was not replaced")
                                             .arg(native(target)));
        else if (installed)
            EnableLaunchAgent(LaunchControl::Label());
        return;
    }

    // A damaged program is replaced even while its agent stays loaded: nothing good runs from it.
    // Without its property list the agent is not loaded, and there is nothing to unload.
    const bool agentWritten = FileSteps::Exists(LaunchAgentPlistPath(LaunchControl::Label()));
    if (installed && agentWritten && !DisableLaunchAgent(LaunchControl::Label()) && !damaged) {
        // The old daemon may still run from the old program: leave it alone.
        App::tracelog(QStringLiteral("tavrind upgrade postponed: its launch agent could not be unloaded"));
        discardTemporaryProgram();
        EnableLaunchAgent(LaunchControl::Label());
        return;
    }

    try {
        FileSteps::Replace(temporaryProgramPath(), target);
    } catch (const IOException& error) {
        traceError(installed ? QStringLiteral("IOException when trying to delete existing tavrind binary ")
                             : QStringLiteral("IOException when trying to copy tavrind to bin folder "),
                   error);
        report(QStringLiteral("The daemon program could not be put in place at %1"), target, error);
        discardTemporaryProgram();
        if (damaged)
            InstallProblems::AddBlocking(QStringLiteral("The installed daemon program %1 cannot be run and was not replaced")
                                             .arg(native(target)));
        else if (installed) {
            // Bring the old program back up rather than leave the user without a daemon.
            LaunchControl().CreatePlistFile();
            EnableLaunchAgent(LaunchControl::Label());
        }
        return;
    }

    // A keeper that could not start the program (it was removed, with its folder or the whole
    // Library) waits out its back-off: it starts the one put in place now at once. One that the
    // load starts now starts the program by itself: asked as well, on a busy machine it would start
    // again at once a program that had ended already, past its back-off.
    const bool keeperRan = platform::LaunchAgentLoader::RunningPid(LaunchControl::Label()) != 0;
    LaunchControl().CreatePlistFile();
    EnableLaunchAgent(LaunchControl::Label());
    if (keeperRan)
        platform::LaunchAgentLoader::StartNow(LaunchControl::Label());
}

void DaemonInstaller::CopyApiJson(const QString& folder)
{
    const QString target = native(QDir(folder).filePath(QStringLiteral("api.json")));
    if (FileSteps::Exists(target))
        return;
    const QString resource = StageCode() == 0 ? QStringLiteral("api-testing.json") : QStringLiteral("api-release.json");
    // Copied beside its place and renamed, so a full disk never leaves a cut api.json behind.
    try {
        FileSteps::WriteAll(target, FileSteps::ReadAll(ResourceFolder::FilePath(resource)), platform::PrivateFiles::kFileMode);
    } catch (const IOException& error) {
        // The daemon's own file: a later start places it.
        traceError(QStringLiteral("IOException when trying to place api.json"), error);
        report(QStringLiteral("The daemon's file %1 could not be written"), target, error);
    }
}

void DaemonInstaller::CopyLogRotator()
{
    const QString source = ResourceFolder::FilePath(QStringLiteral("log-rotate"));
    const QString bin = BinFolderPath();
    const QString target = native(QDir(bin).filePath(QStringLiteral("log-rotate")));
    if (FileSteps::Exists(target)) {
        try {
            FileSteps::Remove(target);
        } catch (const IOException& error) {
            traceError(QStringLiteral("IOException when deleting old log-rotate script in ") + bin, error);
        }
    }
    try {
        FileSteps::Copy(source, target);
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when copying log-rotate script to ") + bin, error);
    }
}

void DaemonInstaller::CreateLogRotatorPlistFile()
{
    const QString agents = platform::SpecialFolders::LaunchAgents();
    try {
        FileSteps::MakeFolder(agents);
        platform::PrivateFiles::Restrict(agents);
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when trying to create LaunchAgents folder "), error);
        return;
    }
    try {
        const QString library = native(platform::SpecialFolders::Library()).toHtmlEscaped();
        const QString text = QString::fromUtf8(kLogRotatorTemplate).replace(QStringLiteral("~/Library"), library);
        const QString path = LaunchAgentPlistPath(QStringLiteral("com.tavrin.log-rotate"));
        FileSteps::WriteAll(path, text.toUtf8(), platform::PrivateFiles::kFileMode);
        if (platform::LaunchAgentLoader::Load(path) != 0)
            App::tracelog(QStringLiteral("Error trying to load log-rotator LaunchAgents plist file \n") + path);
    } catch (const IOException& error) {
        traceError(QStringLiteral("IOException when trying to create log-rotator LaunchAgents plist file "), error);
    } catch (const RuntimeException& error) {
        traceError(QStringLiteral("Error when trying to create log-rotator LaunchAgents plist file "), error);
    }
}

QString DaemonInstaller::GetVersion(const QString& path)
{
    // The bundled program and the installed one alike run only as checked.
    platform::CheckedProgram program(path);
    const platform::CommandResult result = program.Run({QStringLiteral("-version")}, kVersionTimeoutMs);
    if (!result.started || result.exitCode != 0)
        return {};
    static const QRegularExpression pattern(QStringLiteral("(?<=^tavrind\\sv)([\\d]+\\.[\\d]+.[\\d]+)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(result.output));
    return match.hasMatch() ? match.captured(0) : QString();
}

bool DaemonInstaller::IsNewerVersion(const QString& candidate, const QString& reference)
{
    try {
        const QStringList candidateParts = candidate.split(QLatin1Char('.'));
        const QStringList referenceParts = reference.split(QLatin1Char('.'));
        if (candidateParts.size() < 3 || referenceParts.size() < 3)
            return false;
        auto number = [](const QStringList& parts, qsizetype index) {
            if (index >= parts.size())
                throw OutOfBoundsException(QStringLiteral("version part"), static_cast<int>(index));
            bool ok = false;
            const qint64 value = parts.at(index).toLongLong(&ok);
            if (!ok)
                throw RuntimeException(QStringLiteral("not a number: ") + parts.at(index));
            return value;
        };
        for (qsizetype part = 0; part < 3; ++part) {
            const qint64 c = number(candidateParts, part);
            const qint64 r = number(referenceParts, part);
            if (r < c)
                return true;
            if (c < r)
                return false;
        }
        return false;
    } catch (const OutOfBoundsException&) {
        App::tracelog(QStringLiteral("OutOfBounds execption in IsNewerVersion check"));
        return false;
    } catch (const RuntimeException&) {
        return false;
    }
}

} // namespace tavrin
