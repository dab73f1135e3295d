#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace Updater {

// A downloaded and unpacked release, ready to replace the running application. Nothing is
// replaced while the application runs: when the last holder lets go (the application's close
// handler), the destructor writes the replacement script into a new private temporary folder
// and starts it detached. The script waits until the marker file in that folder is gone (the
// application's last step of the hand-over) and the application's process has ended, moves the running program and its companion files aside, moves
// the new ones in, removes the backup and relaunches the program with "--vanu-success" and the
// previous version; when the new files cannot be moved in, it restores the old ones and
// relaunches with "--vanu-fail".
class UpdateInstaller {
public:
    UpdateInstaller() = default;
    ~UpdateInstaller();
    UpdateInstaller(const UpdateInstaller&) = delete;
    UpdateInstaller& operator=(const UpdateInstaller&) = delete;

    // The unpacked new release: a folder holding the new executable and its companion files.
    // Empty means there is nothing to install.
    QString ReplacementAppFolder;
    // The new executable's name inside ReplacementAppFolder.
    QString ReplacementExecutableName;
    // The temporary folder the release was downloaded and unpacked in; removed once the
    // replacement no longer needs it (or at once when no replacement starts). May be empty.
    QString DownloadFolder;

    // Nothing will be installed.
    void Cancel() { ReplacementAppFolder.clear(); }

    // The pieces of the script, reachable for tests.
    static QString ShellQuote(const QString& value);
    // The path without trailing "/" (the root stays "/"), quoted.
    static QString ShellPathQuote(const QString& path);
    // The running version text + "_64-bit" (or "_32-bit").
    static QString GetAppVersionForScript();
    // The names in folder, in name order, without leaveOut and ".DS_Store".
    static QStringList GetManifest(const QString& folder, const QString& leaveOut);
    // name[0]='a' LF name[1]='b' LF ...
    static QString ArrayToShellScript(const QStringList& values, const QString& name);
    // The text with each "@@NAME@@" whose NAME has a value replaced by it, in one pass (a value
    // is never searched for placeholders); a name in firstOnly is replaced at its first place only.
    static QString FillTemplate(const QString& text, const QHash<QString, QString>& values, const QSet<QString>& firstOnly);
    // Why name cannot be the new executable inside folder ("" when it can): it must be a plain
    // name (not empty, ".", ".." or holding "/", "@@", blanks, control or shell characters) of a
    // file there that may be run.
    static QString UnusableExecutable(const QString& folder, const QString& name);
    static QString LinuxScriptTemplate();
    // The filled Linux script for this release. Throws tavrin::RuntimeException when the release
    // has no executable of the given name.
    QString LinuxScript(const QString& scriptFolder, const QString& markerFile) const;
    // Writes scriptFolder/vanu_updater.sh (mode 0700); "" after a write error, which is shown.
    static QString SaveScript(const QString& text, const QString& scriptFolder);

    // Tests: the executable that is replaced and relaunched instead of this program.
    static void SetRunningExecutableForTests(const QString& path);
    static QString RunningExecutable();
    // Tests: the process the script waits for instead of this one, and a shorter wait.
    static void SetRunningPidForTests(qint64 pid);
    static void SetWaitSecondsForTests(int seconds);
    static qint64 RunningPid();

private:
    void RunScript();
    // True when the script was started.
    bool RunScriptLinux(const QString& scriptFolder, const QString& markerFile);
};

// Hands the initiator to the application, which releases it when it closes. An initiator held
// before is released, not cancelled.
void StartUpdate(const std::shared_ptr<UpdateInstaller>& installer);
// Withdraws the application's initiator: nothing is installed.
void CancelUpdate();

} // namespace Updater
