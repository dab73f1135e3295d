/*
 * Drives the zip command-line tools as child processes and turns their exit codes into results or
 * signals. Packing and unpacking both end in run(), which either waits for the tool or returns at
 * once and lets the process signals lead to DoCompleted. Unpacking passes through stages in a
 * fixed order: the listing is checked, a staging folder is made, the tool fills it under size
 * limits, and settleUnpack judges the tree before renaming its items into the destination. The
 * stages share mStaging, the two result paths and mCurrentOperation, so one object handles one
 * operation at a time.
 */
#include "update/ZipShell.h"

#include "base/App.h"
#include "platform/ChildDescriptors.h"
#include "platform/CommandRunner.h"
#include "platform/PrivateFiles.h"
#include "widgetkit/ModalSeam.h"
#include "update/FileHelpers.h"
#include "update/UpdateException.h"

#include <QDir>
#include <QDirIterator>
#include <QStorageInfo>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMessageBox>
#include <QTimer>

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Updater {

namespace {

// The exit code given to a refused or unstartable command, as the tools use it for a bad archive.
constexpr int kRefused = 3;

// A listed name that is absolute or climbs with "..", or why the archive cannot be listed; "".
QString outsideName(const QString& archive)
{
    // With -1 zipinfo prints one bare name per line, which is why splitting at newlines is enough
    // to get the names.
    const auto names = tavrin::platform::CommandRunner::Run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive});
    if (!names.started || names.exitCode != 0)
        return QStringLiteral("the archive cannot be listed");
    // A drive prefix counts as absolute too: both "C:/x" and "c:x" match.
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    const QStringList lines = QString::fromUtf8(names.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString name : lines) {
        // Backslashes are turned first, so that "a\..\..\b" falls into parts and its ".." is
        // found. Whole parts are compared: "notes..txt" passes, while "a/../b" is refused although
        // it would end up inside.
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        if (name.startsWith(QLatin1Char('/')) || drive.match(name).hasMatch()
            || name.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return QStringLiteral("name leading outside: ") + name;
    }
    return {};
}

void debugBox(const QString& text)
{
    if (!App::updateDebugBoxes)
        return;
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    tavrin::ModalSeam::Exec(box);
}

} // namespace

ZipShell::ZipShell(QObject* parent) : QObject(parent) {}

// The process is disconnected before it is killed, so its end cannot call back into an object that
// is going away. The wait of up to a second lets the tool stop writing before the staging folder
// is removed.
ZipShell::~ZipShell()
{
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
    }
    dropStaging();
}

void ZipShell::Compress(const QString& source, const QString& archive)
{
    const QFileInfo info(source);
    // For the source "/a/Notes", no archive gives "/a/Notes.zip", the existing folder "/b" gives
    // "/b/Notes.zip", and "/b/x.zip" is taken as it stands.
    QString target = archive;
    if (target.isEmpty())
        target = QDir(info.absolutePath()).filePath(info.fileName() + QStringLiteral(".zip"));
    else if (QFileInfo(target).isDir())
        target = QDir(target).filePath(info.fileName() + QStringLiteral(".zip"));
    // Must be absolute: the tool runs in the source's folder and would resolve a relative path
    // from there instead of from our own working folder.
    mResultFolderItem = QFileInfo(target).absoluteFilePath();
    mZipFile.clear();
    // Run from the source's folder so the archive holds the source under its own name; links
    // are stored as links.
    run(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"), mResultFolderItem,
                                info.fileName()},
        info.absolutePath(), Compressing);
}

// Each refusal before the tool starts goes through fail(), so a caller learns of it the same way
// as of a failed tool: by the exit code when synchronous, by Error otherwise.
void ZipShell::Decompress(const QString& archive, const QString& destination)
{
    QString folder = destination;
    if (folder.isEmpty()) {
        debugBox(QStringLiteral("tofolder is nil"));
        folder = QFileInfo(archive).absolutePath();
    }
    mResultFolderItem = QDir(folder).absolutePath();
    mZipFile = QFileInfo(archive).absoluteFilePath();
    // Staging left from an earlier unpacking goes first, because mStaging holds one path and is
    // overwritten below.
    dropStaging();
    // The unzip tool quietly rewrites names that lead outside into names inside; such names make
    // no honest release, so the archive is refused. (This only ever refuses more: what is on disk
    // is judged after unpacking whatever the listing says.)
    const QString badName = outsideName(mZipFile);
    if (!badName.isEmpty()) {
        App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress refused: ") + badName);
        fail(Decompressing);
        return;
    }
    // A fresh folder of our own, inside the destination so the items move in by renaming.
    QByteArray pattern;
    // The pattern stays empty when the destination folder cannot be made, so that both failures
    // share the branch below. mkdtemp writes the real name over the X's in place and makes the
    // folder for our user alone.
    if (tavrin::platform::PrivateFiles::MakeFolderChain(mResultFolderItem) == 0)
        pattern = QFile::encodeName(QDir(mResultFolderItem).filePath(QStringLiteral(".unpacking-XXXXXX")));
    if (pattern.isEmpty() || !::mkdtemp(pattern.data())) {
        App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress: no unpacking folder in ") + mResultFolderItem);
        fail(Decompressing);
        return;
    }
    mStaging = QFile::decodeName(pattern);
    // The -o matters because the tool's input is the null device: a question about overwriting
    // could not be answered. It can only concern names that occur twice in the archive, as the
    // folder starts empty.
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), mZipFile, QStringLiteral("-d"), mStaging},
        QString(), Decompressing);
}

// Reads the first line of the listing whatever the exit code, so empty output gives "". Line ends
// are unified first; a listing that starts with "Notes/" and "Notes/a.txt" gives "Notes".
QString ZipShell::ContentsOf(const QString& archive)
{
    const auto result = tavrin::platform::CommandRunner::Run(QStringLiteral("zipinfo"),
                                                             {QStringLiteral("-1"), archive});
    QString text = QString::fromUtf8(result.output);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.endsWith(QLatin1Char('/')))
        line.chop(1);
    return line;
}

// Walks the tree and stops at the first item that breaks a rule. Items are read with lstat, so a
// link is judged as a link and not as what it points to.
QString ZipShell::UnsafeItem(const QString& folder)
{
    // The canonical path is needed because link targets are compared with it below in canonical
    // form. If the folder were reached through a link, a plain path would match none of them.
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty())
        return QStringLiteral("the unpacked folder is missing");
    qint64 items = 0;
    qint64 bytes = 0;
    // Links are listed, never followed.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QDir(root).relativeFilePath(path);
        // Folders and links count as well as files. Exactly kMaxUnpackedItems pass; the next one
        // is refused.
        if (++items > kMaxUnpackedItems)
            return QStringLiteral("more than %1 items").arg(kMaxUnpackedItems);
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return QStringLiteral("cannot read ") + name;
        if (S_ISDIR(info.st_mode))
            continue;
        if (S_ISREG(info.st_mode)) {
            // A second name may lie outside the tree, and a change made through one name shows
            // under the other.
            if (info.st_nlink != 1)
                return QStringLiteral("hard link ") + name;
            // Sums the file lengths, so a sparse file counts in full even where it takes little
            // room on the disk.
            bytes += info.st_size;
            if (bytes > kMaxUnpackedBytes)
                return QStringLiteral("more than %1 bytes").arg(kMaxUnpackedBytes);
            continue;
        }
        if (!S_ISLNK(info.st_mode))
            return QStringLiteral("neither file, folder nor link: ") + name;
        QByteArray target(4096, Qt::Uninitialized);
        // readlink neither ends the text with a zero nor tells that it was cut. A length that
        // fills the whole buffer may therefore be a cut target and is treated as unreadable.
        const ssize_t length = ::readlink(QFile::encodeName(path).constData(), target.data(), size_t(target.size()));
        if (length <= 0 || length >= target.size())
            return QStringLiteral("unreadable link ") + name;
        target.truncate(length);
        if (target.startsWith('/'))
            return QStringLiteral("absolute link ") + name;
        // The whole chain, as the system resolves it: every hop must stay inside.
        const QString resolved = QFileInfo(path).canonicalFilePath();
        // The added slash keeps a neighbour out: with the root "/t/u", "/t/u2/x" does not pass. A
        // link to the root itself fails as well, and one that dangles or loops has an empty
        // canonical path.
        if (resolved.isEmpty() || !resolved.startsWith(root + QLatin1Char('/')))
            return QStringLiteral("link leading outside ") + name;
    }
    return {};
}

// Changes the items below the folder, not the folder itself, and stops at the first failure; items
// handled before it keep their new modes.
QString ZipShell::LimitModes(const QString& folder)
{
    constexpr mode_t dropped = S_IWGRP | S_IWOTH | S_ISUID | S_ISGID | S_ISVTX;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QByteArray name = QFile::encodeName(path);
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0)
            return QDir(folder).relativeFilePath(path);
        // Links are skipped because chmod would follow them and change the target.
        if (S_ISLNK(info.st_mode) || (info.st_mode & dropped) == 0)
            continue;
        // The mask 07777 removes the file type bits that st_mode also carries. A mode of 04775
        // becomes 0755, and 0664 becomes 0644.
        if (::chmod(name.constData(), info.st_mode & 07777 & ~dropped) != 0)
            return QDir(folder).relativeFilePath(path);
    }
    return {};
}

QString ZipShell::UnusableApplication(const QString& item)
{
    struct stat info {};
    // lstat does not follow links, so a link to a folder fails the folder test below.
    if (::lstat(QFile::encodeName(item).constData(), &info) != 0)
        return QStringLiteral("The new application is missing");
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("The new application is not a folder: ") + QFileInfo(item).fileName();
    return {};
}

void ZipShell::WindowsUnzip(const QString&, const QString&)
{
    throw UpdateException(UpdateException::kErrorImproperFunction(), QStringLiteral("Vanu.ZipShell.WindowsUnzip"));
}

// When synchronous, the exit code is the whole answer. Otherwise the report waits for the next
// turn of the event loop, so Decompress has returned before Error is raised. Setting the operation
// now makes IsRunning true meanwhile and lets Close cancel the report.
void ZipShell::fail(Operation operation)
{
    mExitCode = kRefused;
    if (Synchronous) {
        mResultFolderItem.clear();
        mZipFile.clear();
        return;
    }
    mCurrentOperation = operation;
    QTimer::singleShot(0, this, [this] { DoCompleted(kRefused); });
}

// May be called at any stage and more than once: it ends the volume watch, and without a staging
// path there is nothing more to do.
void ZipShell::dropStaging()
{
    mVolumeWatch.reset();
    if (mStaging.isEmpty())
        return;
    // An archive may give its folders modes that forbid removing what is in them.
    QDirIterator it(mStaging, QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        struct stat info {};
        // The listing can include links to folders, and chmod would follow them out of the staging
        // folder; only real folders are changed. A folder with mode 0500 becomes 0700.
        if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode))
            ::chmod(path.constData(), info.st_mode | S_IRWXU);
    }
    DeleteRecursive(mStaging);
    mStaging.clear();
}

void ZipShell::watchVolume()
{
    // The unpacked size is only known once the tool has ended; the volume's free space tells
    // sooner when an archive unpacks to far more than any release, and the tool is stopped then.
    const QStorageInfo volume(mStaging);
    if (!mProcess || mVolumeFreeAtStart < 0 || !volume.isValid())
        return;
    // With 10 GiB free at the start and 5 GiB now, 5 GiB have gone and the tool is killed.
    // Whatever else is written to the volume meanwhile counts too. The kill arrives as an abnormal
    // end, which run() turns into kRefused.
    if (mVolumeFreeAtStart - volume.bytesAvailable() > kMaxUnpackedBytes) {
        App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress stopped: the archive unpacks to too much"));
        mProcess->kill();
    }
}

// All checks come before the first rename, so a refusal leaves the destination's existing items
// untouched. Needs mResultFolderItem, which callers may clear only afterwards.
int ZipShell::settleUnpack(int exitCode)
{
    mVolumeWatch.reset();
    // Without a staging folder nothing can be moved, so success must not be reported: 0 becomes
    // kRefused, while another code stays as it is.
    if (mStaging.isEmpty())
        return exitCode == 0 ? kRefused : exitCode;
    // Every code but 0 ends the unpacking, even unzip's 1, which stands for warnings.
    if (exitCode != 0) {
        dropStaging();
        return exitCode;
    }
    QString refusal = UnsafeItem(mStaging);
    if (refusal.isEmpty()) {
        // Comes after UnsafeItem because that has ruled out hard links; chmod on one would also
        // change the file under its other name.
        const QString unchanged = LimitModes(mStaging);
        if (!unchanged.isEmpty())
            refusal = QStringLiteral("cannot limit the mode of ") + unchanged;
    }
    const QDir staging(mStaging);
    const QStringList names = staging.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                QDir::Name);
    if (refusal.isEmpty()) {
        for (const QString& name : names) {
            // exists() follows links and answers false for a dangling one, hence the second test.
            // Without it the rename would silently replace that link.
            if (QFileInfo(QDir(mResultFolderItem).filePath(name)).exists()
                || QFileInfo(QDir(mResultFolderItem).filePath(name)).isSymLink()) {
                refusal = QStringLiteral("the destination already holds ") + name;
                break;
            }
        }
    }
    if (!refusal.isEmpty()) {
        App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress refused: ") + refusal);
        dropStaging();
        return kRefused;
    }
    QStringList moved;
    for (const QString& name : names) {
        const QByteArray from = QFile::encodeName(staging.filePath(name));
        const QByteArray to = QFile::encodeName(QDir(mResultFolderItem).filePath(name));
        if (::rename(from.constData(), to.constData()) != 0) {
            App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress could not move ") + name);
            // Undoes the moves made so far. Deleting by name is possible because the check above
            // found none of these names in the destination.
            for (const QString& done : std::as_const(moved))
                DeleteRecursive(QDir(mResultFolderItem).filePath(done));
            dropStaging();
            return kRefused;
        }
        moved << name;
    }
    dropStaging();
    return 0;
}

// The common path of both operations. The result paths must be set before the call, and for
// unpacking the staging folder must exist.
void ZipShell::run(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   Operation operation)
{
    auto prepare = [&](QProcess& process) {
        process.setProgram(program);
        process.setArguments(arguments);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        // A tool that asks something reads end of file at once instead of waiting for an answer.
        process.setStandardInputFile(QProcess::nullDevice());
        if (operation == Decompressing) {
            // No single file the tool writes may pass the cap.
            tavrin::platform::ChildDescriptors::Apply(process, [] {
                // The limit holds for each file by itself; the total is left to watchVolume while
                // the tool runs and to UnsafeItem afterwards.
                const rlimit limit{rlim_t(kMaxUnpackedBytes), rlim_t(kMaxUnpackedBytes)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            });
        } else {
            tavrin::platform::ChildDescriptors::Apply(process);
        }
    };
    if (Synchronous) {
        // Waits without serving events, as a command run in the foreground does.
        QProcess process;
        prepare(process);
        process.start();
        // Waits at most ten minutes for the end. A failed start, a timeout and a crash all give
        // kRefused.
        const bool ended = process.waitForStarted() && process.waitForFinished(600000);
        mExitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kRefused;
        if (operation == Decompressing)
            mExitCode = settleUnpack(mExitCode);
        mResultFolderItem.clear();
        mZipFile.clear();
        return;
    }
    // A new command replaces one still running. The old one is disconnected first, so its end is
    // not taken for the end of the new one.
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
    }
    mProcess = std::make_unique<QProcess>();
    prepare(*mProcess);
    mCurrentOperation = operation;
    connect(mProcess.get(), &QProcess::finished, this, [this, operation](int exitCode, QProcess::ExitStatus status) {
        int code = status == QProcess::NormalExit ? exitCode : kRefused;
        if (operation == Decompressing && mCurrentOperation == Decompressing)
            code = settleUnpack(code);
        DoCompleted(code);
    });
    connect(mProcess.get(), &QProcess::errorOccurred, this, [this, operation](QProcess::ProcessError error) {
        // A process that fails to start sends no finished signal, so this is the place to report
        // it. A crash does send finished and is handled there.
        if (error != QProcess::FailedToStart)
            return;
        if (operation == Decompressing)
            dropStaging();
        DoCompleted(kRefused);
    });
    if (operation == Decompressing) {
        // Read before the tool starts, so that all it writes is measured; -1 switches the
        // comparison in watchVolume off.
        const QStorageInfo volume(mStaging);
        mVolumeFreeAtStart = volume.isValid() ? volume.bytesAvailable() : -1;
        mVolumeWatch = std::make_unique<QTimer>();
        mVolumeWatch->setInterval(250);
        connect(mVolumeWatch.get(), &QTimer::timeout, this, &ZipShell::watchVolume);
        mVolumeWatch->start();
    }
    // Started last, when the handlers and the volume watch are in place to see even an immediate
    // failure.
    mProcess->start();
}

void ZipShell::Close()
{
    // A refusal waiting to be reported is dropped with the operation.
    mCurrentOperation = Idle;
    mResultFolderItem.clear();
    mZipFile.clear();
    // The tool is stopped before the staging folder is removed, or it could go on writing there.
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
        mProcess.reset();
    }
    dropStaging();
}

// Reports an operation once: the first call sets Idle, and a later one, or one after Close,
// returns at once.
void ZipShell::DoCompleted(int exitCode)
{
    if (mCurrentOperation == Idle)
        return;
    mExitCode = exitCode;
    const Operation operation = mCurrentOperation;
    // Copied before the members are cleared, so the signals carry the paths while IsRunning
    // already answers false to their receivers.
    const QString result = mResultFolderItem;
    const QString archive = mZipFile;
    mResultFolderItem.clear();
    mZipFile.clear();
    mCurrentOperation = Idle;
    if (exitCode != 0) {
        debugBox(QStringLiteral("zipShell DoCompleted ErrorCode = ") + QString::number(exitCode));
        emit Error();
        return;
    }
    if (operation == Compressing)
        emit CompressCompleted(result);
    else if (operation == Decompressing)
        emit DecompressCompleted(archive, result);
}

} // namespace Updater
