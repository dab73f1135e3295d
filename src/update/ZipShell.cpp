#include "update/ZipShell.h"

#include "app/App.h"
#include "platform/CommandRunner.h"
#include "ui/widgets/ModalSeam.h"
#include "update/VanuException.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTimer>

namespace Vanu {

namespace {

// The exit code given to a refused or unstartable command, as the tools use it for a bad archive.
constexpr int kRefused = 3;

void debugBox(const QString& text)
{
    if (!App::vanuDebug)
        return;
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    tavrin::ModalSeam::Exec(box);
}

bool insideFolder(const QString& cleanPath, const QString& folder)
{
    return cleanPath == folder || cleanPath.startsWith(folder + QLatin1Char('/'));
}

} // namespace

ZipShell::ZipShell(QObject* parent) : QObject(parent) {}

ZipShell::~ZipShell()
{
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
    }
}

void ZipShell::Compress(const QString& source, const QString& archive)
{
    const QFileInfo info(source);
    QString target = archive;
    if (target.isEmpty())
        target = QDir(info.absolutePath()).filePath(info.fileName() + QStringLiteral(".zip"));
    else if (QFileInfo(target).isDir())
        target = QDir(target).filePath(info.fileName() + QStringLiteral(".zip"));
    mResultFolderItem = QFileInfo(target).absoluteFilePath();
    mZipFile.clear();
    // Run from the source's folder so the archive holds the source under its own name; links
    // are stored as links.
    run(QStringLiteral("zip"), {QStringLiteral("-r"), QStringLiteral("-y"), QStringLiteral("-q"), mResultFolderItem,
                                info.fileName()},
        info.absolutePath(), Compressing);
}

void ZipShell::Decompress(const QString& archive, const QString& destination)
{
    QString folder = destination;
    if (folder.isEmpty()) {
        debugBox(QStringLiteral("tofolder is nil"));
        folder = QFileInfo(archive).absolutePath();
    }
    mResultFolderItem = QDir(folder).absolutePath();
    mZipFile = QFileInfo(archive).absoluteFilePath();
    const QString refusal = UnsafeEntry(mZipFile, mResultFolderItem);
    if (!refusal.isEmpty()) {
        App::tracelog(QStringLiteral("Vanu.ZipShell.Decompress refused: ") + refusal);
        fail(Decompressing);
        return;
    }
    run(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), mZipFile, QStringLiteral("-d"),
                                  mResultFolderItem},
        QString(), Decompressing);
}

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

QString ZipShell::UnsafeEntry(const QString& archive, const QString& destination)
{
    using tavrin::platform::CommandRunner;
    const QString folder = QDir::cleanPath(QDir(destination).absolutePath());
    // One line per entry: the Unix mode first ("l" for a link), the name last.
    const auto listing = CommandRunner::Run(QStringLiteral("zipinfo"), {QStringLiteral("-l"), archive});
    const auto names = CommandRunner::Run(QStringLiteral("zipinfo"), {QStringLiteral("-1"), archive});
    if (!names.started || names.exitCode != 0 || !listing.started || listing.exitCode != 0)
        return QStringLiteral("the archive cannot be listed");
    const QStringList entries = QString::fromUtf8(names.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QStringList lines = QString::fromUtf8(listing.output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    for (const QString& name : entries) {
        if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')) || drive.match(name).hasMatch())
            return QStringLiteral("absolute name ") + name;
        const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
        if (parts.contains(QStringLiteral("..")))
            return QStringLiteral("name leading outside ") + name;
        bool isLink = false;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('l')) && line.endsWith(QLatin1Char(' ') + name)) {
                isLink = true;
                break;
            }
        }
        if (!isLink)
            continue;
        const auto target = CommandRunner::Run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name});
        const QString pointsTo = QString::fromUtf8(target.output);
        if (!target.started || target.exitCode != 0 || pointsTo.startsWith(QLatin1Char('/')))
            return QStringLiteral("link leading outside ") + name;
        const QString linkFolder = QFileInfo(folder + QLatin1Char('/') + name).path();
        if (!insideFolder(QDir::cleanPath(linkFolder + QLatin1Char('/') + pointsTo), folder))
            return QStringLiteral("link leading outside ") + name;
    }
    return {};
}

void ZipShell::WindowsUnzip(const QString&, const QString&)
{
    throw VanuException(VanuException::kErrorImproperFunction(), QStringLiteral("Vanu.ZipShell.WindowsUnzip"));
}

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

void ZipShell::run(const QString& program, const QStringList& arguments, const QString& workingFolder,
                   Operation operation)
{
    if (Synchronous) {
        // Waits without serving events, as a command run in the foreground does.
        QProcess process;
        process.setProgram(program);
        process.setArguments(arguments);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start();
        const bool ended = process.waitForStarted() && process.waitForFinished(600000);
        mExitCode = ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : kRefused;
        mResultFolderItem.clear();
        mZipFile.clear();
        return;
    }
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
    }
    mProcess = std::make_unique<QProcess>();
    mProcess->setProgram(program);
    mProcess->setArguments(arguments);
    if (!workingFolder.isEmpty())
        mProcess->setWorkingDirectory(workingFolder);
    mProcess->setStandardInputFile(QProcess::nullDevice());
    mCurrentOperation = operation;
    connect(mProcess.get(), &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        DoCompleted(status == QProcess::NormalExit ? exitCode : kRefused);
    });
    connect(mProcess.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            DoCompleted(kRefused);
    });
    mProcess->start();
}

void ZipShell::Close()
{
    // A refusal waiting to be reported is dropped with the operation.
    mCurrentOperation = Idle;
    mResultFolderItem.clear();
    mZipFile.clear();
    if (mProcess) {
        mProcess->disconnect(this);
        mProcess->kill();
        mProcess->waitForFinished(1000);
        mProcess.reset();
    }
}

void ZipShell::DoCompleted(int exitCode)
{
    if (mCurrentOperation == Idle)
        return;
    mExitCode = exitCode;
    const Operation operation = mCurrentOperation;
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

} // namespace Vanu
