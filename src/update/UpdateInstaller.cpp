/*
 * Replaces the installed application with an unpacked release once the application has quit.
 * StartUpdate parks the installer in App, and its destruction triggers the work: a bash script is
 * filled from a template, saved in a temporary folder of its own and started detached, while a
 * marker file holds it back. When the marker is removed and the process has ended, the script
 * swaps the files and starts the program again. If the script cannot be started, the temporary
 * folder and the download are deleted and the old application stays as it is.
 */
#include "update/UpdateInstaller.h"

#include "base/App.h"
#include "common/IOException.h"
#include "platform/DetachedStart.h"
#include "platform/WholeFile.h"
#include "widgetkit/ModalSeam.h"
#include "update/FileHelpers.h"
#include "update/VersionText.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>

#include <algorithm>

namespace Updater {

namespace {

// The test overrides are static variables inside functions that return a reference, so the setters
// below assign through the call. An empty path, or a number that is not positive, means the real
// value is used.
QString& runningExecutableForTests()
{
    static QString path;
    return path;
}

qint64& runningPidForTests()
{
    static qint64 pid = 0;
    return pid;
}

// How long the script waits for the application to quit.
constexpr int kWaitSeconds = 10;

int& waitSecondsForTests()
{
    static int seconds = 0;
    return seconds;
}

int waitSeconds()
{
    return waitSecondsForTests() > 0 ? waitSecondsForTests() : kWaitSeconds;
}

void showBox(const QString& text)
{
    QMessageBox box(QMessageBox::Warning, QString(), text, QMessageBox::Ok);
    // The text can hold file names and system messages; as plain text, any markup characters in
    // them are shown as they are.
    box.setTextFormat(Qt::PlainText);
    tavrin::ModalSeam::Exec(box);
}

// Our own Linux replacement script. Every value stands in it as one single-quoted word; every
// expansion is quoted.
const char kLinuxTemplate[] = R"SCRIPT(#!/bin/bash
log_cmd() {
    if command -v /usr/bin/logger >/dev/null 2>&1; then
        /usr/bin/logger -t "Vanu Update Script" -- "$*"
    fi
    printf '%s\n' "$*"
}

APP_NAME=@@APP_NAME@@
APP_PARENT=@@APP_PARENT@@
APP_VERSION=@@APP_VERSION@@
NEW_APP_NAME=@@NEW_APP_NAME@@
NEW_APP_PARENT=@@NEW_APP_PARENT@@
TEMP_FOLDER_PATH=@@TEMP_FOLDER@@
PID_FILE=@@PID_FILE_PATH@@
APP_PID=@@APP_PID@@
DOWNLOAD_FOLDER=@@DOWNLOAD_FOLDER@@
NEW_APP_OTHER_UB=@@NEW_APP_OTHER_UB@@
declare -a NEW_APP_OTHER_NAME
@@NEW_APP_OTHER_ARRAY@@

APP_PATH="$APP_PARENT/$APP_NAME"
BACKUP_PATH="$APP_PARENT/.vanu-backup-$(date +%Y%m%d%H%M%S)-$$"

log_cmd "STARTING UPDATE OF $APP_NAME"

# The running application, until its process has ended (a process that has ended but was not
# yet collected by its parent counts as ended).
app_running() {
    kill -0 "$APP_PID" 2>/dev/null || return 1
    if [ -r "/proc/$APP_PID/stat" ]; then
        local state
        state=$(sed -E 's/^.*\) (.).*$/\1/' "/proc/$APP_PID/stat" 2>/dev/null)
        [ "$state" != Z ] && [ "$state" != X ] && [ -n "$state" ]
        return
    fi
    return 0
}

# Wait for the application's hand-over (the marker goes) and for its process to end, up to ten
# seconds.
counter=@@WAIT_CHECKS@@
while [ -f "$PID_FILE" ] || app_running; do
    if [ $((counter % 5)) -eq 0 ]; then
        log_cmd "Checking to see if $APP_NAME ($APP_PID) has quit, $((counter / 5))"
    fi
    sleep 0.2
    counter=$((counter - 1))
    if [ "$counter" -le 0 ]; then
        log_cmd 'ERROR: Could not update app, it never quit'
        [ -n "$DOWNLOAD_FOLDER" ] && rm -rf -- "$DOWNLOAD_FOLDER"
        exit 1
    fi
done

# The new files by source and target name: the executable takes the running program's name.
SOURCES=("$NEW_APP_NAME")
TARGETS=("$APP_NAME")
for ((i = 0; i <= NEW_APP_OTHER_UB; i++)); do
    SOURCES+=("${NEW_APP_OTHER_NAME[$i]}")
    TARGETS+=("${NEW_APP_OTHER_NAME[$i]}")
done

restore_backup() {
    local name
    for name in "${MOVED_IN[@]}"; do
        [ -n "$name" ] || continue
        rm -rf -- "$APP_PARENT/$name"
    done
    for name in "${MOVED_ASIDE[@]}"; do
        [ -n "$name" ] || continue
        rm -rf -- "$APP_PARENT/$name"
        mv -f -- "$BACKUP_PATH/$name" "$APP_PARENT/$name"
    done
    rmdir -- "$BACKUP_PATH" 2>/dev/null
}

log_cmd "Moving old application $APP_PATH aside to $BACKUP_PATH"
if ! mkdir -m 700 -- "$BACKUP_PATH"; then
    log_cmd "Could not make the backup folder $BACKUP_PATH"
    exit 1
fi
MOVED_ASIDE=()
MOVED_IN=()
for name in "${TARGETS[@]}"; do
    [ -n "$name" ] || continue
    if [ -e "$APP_PARENT/$name" ] || [ -L "$APP_PARENT/$name" ]; then
        if mv -- "$APP_PARENT/$name" "$BACKUP_PATH/$name"; then
            MOVED_ASIDE+=("$name")
        else
            log_cmd "Could not move old $name aside"
            restore_backup
            exit 1
        fi
    fi
done
log_cmd '...confirmed'

log_cmd "Moving new application from $NEW_APP_PARENT to folder $APP_PARENT"
PROCEED=1
for ((i = 0; i < ${#SOURCES[@]}; i++)); do
    if [ -z "${SOURCES[$i]}" ] || [ -z "${TARGETS[$i]}" ] \
        || ! mv -- "$NEW_APP_PARENT/${SOURCES[$i]}" "$APP_PARENT/${TARGETS[$i]}"; then
        PROCEED=0
        break
    fi
    MOVED_IN+=("${TARGETS[$i]}")
done

if [ "$PROCEED" -eq 0 ]; then
    log_cmd "Could not move in new application"
    log_cmd "Attempting to restore old application and launch it"
    restore_backup
    [ -n "$DOWNLOAD_FOLDER" ] && rm -rf -- "$DOWNLOAD_FOLDER"
    nohup "$APP_PATH" --vanu-fail >/dev/null 2>&1 &
    exit 1
fi
log_cmd '...confirmed'

log_cmd "Removing old application $BACKUP_PATH"
rm -rf -- "$BACKUP_PATH"
log_cmd "Starting new application at $APP_PATH"
nohup "$APP_PATH" --vanu-success "$APP_VERSION" >/dev/null 2>&1 &
log_cmd 'Removing temp folder'
[ -n "$DOWNLOAD_FOLDER" ] && rm -rf -- "$DOWNLOAD_FOLDER"
rm -rf -- "$TEMP_FOLDER_PATH"
exit 0
)SCRIPT";

} // namespace

// ---- Hand-over ----

void StartUpdate(const std::shared_ptr<UpdateInstaller>& installer)
{
    // An installer parked earlier loses this reference, and if that was its last one, its
    // destructor runs its own replacement at this point.
    App::UpdateInstaller = installer;
}

void CancelUpdate()
{
    if (!App::UpdateInstaller)
        return;
    // Cancel has to come before the reset: dropping the last reference runs the destructor, and
    // with it RunScript.
    App::UpdateInstaller->Cancel();
    App::UpdateInstaller.reset();
}

// ---- Script pieces ----

QString UpdateInstaller::ShellQuote(const QString& value)
{
    // Bash expands nothing between single quotes, and only a single quote can end them. Each one
    // is therefore written as close, escaped quote, reopen: it's becomes 'it'\''s'. An empty value
    // becomes '', which is still one word.
    QString quoted = value;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString UpdateInstaller::ShellPathQuote(const QString& path)
{
    QString trimmed = QDir::fromNativeSeparators(path);
    // The script joins paths with its own slash, so trailing ones go: /opt/app// becomes
    // '/opt/app'. The size check keeps a lone / as the root instead of turning it into an empty
    // path.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return ShellQuote(trimmed);
}

QString UpdateInstaller::GetAppVersionForScript()
{
    // The script passes this text after --vanu-success, so the newly started program learns which
    // version and bitness it replaced, for example 1.2.3_64-bit.
    return AppVersionString() + (QT_POINTER_SIZE == 8 ? QStringLiteral("_64-bit") : QStringLiteral("_32-bit"));
}

QStringList UpdateInstaller::GetManifest(const QString& folder, const QString& leaveOut)
{
    QStringList manifest;
    // Top-level names only, since the script moves a folder with all its contents. Hidden and
    // System bring in dot files and broken links, which would otherwise be left behind in the
    // download.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    for (const QString& name : names) {
        // The executable is left out because the script moves it separately, under the running
        // program's name.
        if (name.compare(leaveOut, Qt::CaseInsensitive) == 0 || name.compare(QLatin1String(".DS_Store"), Qt::CaseInsensitive) == 0)
            continue;
        manifest << name;
    }
    return manifest;
}

QString UpdateInstaller::ArrayToShellScript(const QStringList& values, const QString& name)
{
    QString text;
    // The values lib and doc give two lines, NAME[0]='lib' and NAME[1]='doc' for an array called
    // NAME. An empty list gives no text at all.
    for (qsizetype i = 0; i < values.size(); ++i)
        text += name + QLatin1Char('[') + QString::number(i) + QStringLiteral("]=") + ShellQuote(values.at(i)) + QLatin1Char('\n');
    return text;
}

QString UpdateInstaller::FillTemplate(const QString& text, const QHash<QString, QString>& values,
                                     const QSet<QString>& firstOnly)
{
    // One pass: what goes in is never read again, so a value that holds a placeholder's name
    // stays as it is.
    static const QRegularExpression placeholder(QStringLiteral("@@([A-Z0-9_]+)@@"));
    QString filled;
    QSet<QString> used;
    qsizetype from = 0;
    for (QRegularExpressionMatchIterator it = placeholder.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        filled += QStringView(text).mid(from, match.capturedStart() - from);
        const auto value = values.constFind(name);
        // A name in firstOnly is filled once and its later occurrences stay as written, as do
        // placeholders with no value. With A set to x, the text "@@A@@ @@A@@" becomes "x x", or "x
        // @@A@@" when A is in firstOnly.
        if (value != values.cend() && !(firstOnly.contains(name) && used.contains(name))) {
            filled += *value;
            used.insert(name);
        } else {
            filled += match.captured(0);
        }
        from = match.capturedEnd();
    }
    filled += QStringView(text).mid(from);
    return filled;
}

// Returns the reason why the program cannot be used, or an empty string when it can. The name has
// to be that of a file directly inside the folder, so an empty name, the dot names and anything
// with a slash are refused first.
QString UpdateInstaller::UnusableExecutable(const QString& folder, const QString& name)
{
    const QFileInfo executable(QDir(folder).filePath(name));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
        || name.contains(QChar(0)) || !executable.isFile())
        return QStringLiteral("The new release holds no program named \"") + name + QStringLiteral("\"");
    // The name travels into the replacement script and the shell: only a plain one is taken.
    static const QString kShellCharacters = QStringLiteral(" \t|&;()<>$`\\\"'*?[]{}!~#");
    // A name with @@ is refused as well, since that is how the template marks its placeholders.
    // "my app" fails because of the space.
    const bool plain = !name.contains(QStringLiteral("@@")) && std::none_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || kShellCharacters.contains(c);
    });
    if (!plain)
        return QStringLiteral("The new release's program name \"") + name + QStringLiteral("\" cannot be used");
    if (!executable.isExecutable())
        return QStringLiteral("The new release's program \"") + name + QStringLiteral("\" cannot be run");
    return {};
}

QString UpdateInstaller::LinuxScriptTemplate()
{
    // The script moves aside only what the new release also contains, so other files in the
    // application's folder stay. The backup folder lies beside the application, which keeps those
    // moves on one file system. If a new file cannot be moved in, the old ones are put back and
    // the old program is started with --vanu-fail.
    return QString::fromUtf8(kLinuxTemplate);
}

void UpdateInstaller::SetRunningExecutableForTests(const QString& path)
{
    runningExecutableForTests() = path;
}

void UpdateInstaller::SetRunningPidForTests(qint64 pid)
{
    runningPidForTests() = pid;
}

void UpdateInstaller::SetWaitSecondsForTests(int seconds)
{
    waitSecondsForTests() = seconds;
}

qint64 UpdateInstaller::RunningPid()
{
    return runningPidForTests() > 0 ? runningPidForTests() : QCoreApplication::applicationPid();
}

QString UpdateInstaller::RunningExecutable()
{
    return runningExecutableForTests().isEmpty() ? QCoreApplication::applicationFilePath() : runningExecutableForTests();
}

QString UpdateInstaller::LinuxScript(const QString& scriptFolder, const QString& markerFile) const
{
    const QFileInfo executable(RunningExecutable());
    // Checked before anything is written or started, so an unusable release never reaches the
    // script. The exception ends in RunScript, which shows it and cleans up.
    if (const QString problem = UnusableExecutable(ReplacementAppFolder, ReplacementExecutableName); !problem.isEmpty())
        throw tavrin::IOException(problem);
    const QStringList manifest = GetManifest(ReplacementAppFolder, ReplacementExecutableName);
    // The new folder is made absolute because the script runs in another working directory. An
    // empty DOWNLOAD_FOLDER switches off the script's removal of the download. Ten seconds give 50
    // checks, one every 0.2 seconds. NEW_APP_OTHER_UB is the last index, not the count: three
    // other files give 2, and none gives -1, so the script's loop does not run.
    const QHash<QString, QString> values{
        {QStringLiteral("APP_NAME"), ShellQuote(executable.fileName())},
        {QStringLiteral("APP_PARENT"), ShellPathQuote(executable.absolutePath())},
        {QStringLiteral("APP_VERSION"), ShellQuote(GetAppVersionForScript())},
        {QStringLiteral("NEW_APP_NAME"), ShellQuote(ReplacementExecutableName)},
        {QStringLiteral("NEW_APP_PARENT"), ShellPathQuote(QDir(ReplacementAppFolder).absolutePath())},
        {QStringLiteral("TEMP_FOLDER"), ShellPathQuote(scriptFolder)},
        {QStringLiteral("PID_FILE_PATH"), ShellPathQuote(markerFile)},
        {QStringLiteral("APP_PID"), ShellQuote(QString::number(RunningPid()))},
        {QStringLiteral("DOWNLOAD_FOLDER"), DownloadFolder.isEmpty() ? QStringLiteral("''") : ShellPathQuote(DownloadFolder)},
        // Five checks a second.
        {QStringLiteral("WAIT_CHECKS"), QString::number(waitSeconds() * 5)},
        {QStringLiteral("NEW_APP_OTHER_UB"), QString::number(manifest.size() - 1)},
        {QStringLiteral("NEW_APP_OTHER_ARRAY"), ArrayToShellScript(manifest, QStringLiteral("NEW_APP_OTHER_NAME"))},
    };
    QString script = FillTemplate(LinuxScriptTemplate(), values,
                                  {QStringLiteral("NEW_APP_OTHER_UB"), QStringLiteral("NEW_APP_OTHER_ARRAY")});
    // Bash takes a carriage return as part of the word before it. Pairs are replaced first, or
    // each would turn into two line feeds.
    script.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return script;
}

QString UpdateInstaller::SaveScript(const QString& text, const QString& scriptFolder)
{
    const QString path = QDir(scriptFolder).filePath(QStringLiteral("vanu_updater.sh"));
    // Only the user who runs the update may read, change or run the script.
    QFileDevice::FileError code = QFileDevice::NoError;
    if (!tavrin::WholeFile::Write(path, text.toUtf8(), nullptr,
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner, &code)) {
        // The failure is shown here and reported as an empty path, which RunScriptLinux turns into
        // false without throwing, so the user sees one box and not two.
        showBox(QStringLiteral("Error writing script file: ") + QString::number(int(code)));
        return {};
    }
    return path;
}

// ---- Running the replacement ----

UpdateInstaller::~UpdateInstaller()
{
    // An exception leaving a destructor would end the program, which is why RunScript catches the
    // errors of preparing and starting the script and shows them instead.
    RunScript();
}

void UpdateInstaller::RunScript()
{
    // No folder means there is no update to install, and nothing is touched. A folder that was set
    // but has since vanished leaves only the download to delete.
    if (ReplacementAppFolder.isEmpty() || !QFileInfo::exists(ReplacementAppFolder)) {
        if (!ReplacementAppFolder.isEmpty() && !DownloadFolder.isEmpty())
            DeleteRecursive(DownloadFolder);
        ReplacementAppFolder.clear();
        return;
    }
    QString scriptFolder;
    QString marker;
    bool started = false;
    try {
        scriptFolder = GetTemporaryFolder();
        if (scriptFolder.isEmpty())
            throw tavrin::IOException(QStringLiteral("No temporary folder could be made for the update script"));
        // In the script's own private folder, where no one else can make or remove it.
        QFile markerFile(QDir(scriptFolder).filePath(QStringLiteral("application-running")));
        // NewOnly makes the open fail if the file already exists, so the marker is certain to be
        // this run's own.
        if (!markerFile.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            throw tavrin::IOException(QStringLiteral("No marker file could be made: ") + markerFile.errorString());
        marker = markerFile.fileName();
        markerFile.close();
        // The marker has to exist before the script starts, because the script takes a missing
        // marker as the hand-over. It also waits for the process to end, and gives up when its
        // checks run out.
        started = RunScriptLinux(scriptFolder, marker);
    } catch (const tavrin::RuntimeException& error) {
        showBox(QStringLiteral("Could not complete update - ") + error.Message());
    } catch (const std::exception& error) {
        showBox(QStringLiteral("Could not complete update - ") + QString::fromLocal8Bit(error.what()));
    }
    // A started script removes its folder and the download itself; without one, nothing will use
    // either.
    if (!started) {
        // Covers both ways of failing: an exception caught above and a script that could not be
        // saved. The marker goes with its folder.
        DeleteRecursive(scriptFolder);
        DeleteRecursive(DownloadFolder);
        return;
    }
    // Releases the waiting script.
    QFile::remove(marker);
}

bool UpdateInstaller::RunScriptLinux(const QString& scriptFolder, const QString& markerFile)
{
    const QString path = SaveScript(LinuxScript(scriptFolder, markerFile), scriptFolder);
    if (path.isEmpty())
        return false;
    // Detached, so it outlives the application; bash with an argument list, no shell line.
    tavrin::platform::DetachedStart::Setup setup;
    setup.workingDirectory = scriptFolder;
    QString why;
    // A result of zero or less counts as a failed start. Throwing keeps started false in
    // RunScript, so the folders are cleaned up there.
    if (tavrin::platform::DetachedStart::Start(QStringLiteral("/bin/bash"), {path}, setup, &why) <= 0)
        throw tavrin::IOException(QStringLiteral("The update script could not be started: ") + why);
    return true;
}

} // namespace Updater
