// The update window's stages: download, unpacking, installing, errors and closing.
#include "update/window/UpdateWindow.h"

#include "base/App.h"
#include "widgetkit/Pictures.h"
#include "common/RuntimeException.h"
#include "widgetkit/ModalSeam.h"
#include "update/BinaryInformation.h"
#include "update/FileHelpers.h"
#include "update/HTTPSocketAsync.h"
#include "update/UpdateInformation.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateTexts.h"
#include "update/VersionText.h"
#include "update/ZipShell.h"
#include "update/window/HelperReleaseNotesView.h"
#include "widgetkit/ExternalOpener.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryFile>
#include <QTimer>

#include <algorithm>

using Updater::UpdateChecker;

// ---- Stages ----

void UpdateWindow::btnOK_Action()
{
    guarded("btnOK_Action", [this] { HandleOKButton(); });
}

void UpdateWindow::btnCancel_Action()
{
    guarded("btnCancel_Action", [this] { Cancel(); });
}

// One button serves two jobs, chosen by stage: it starts the download while choosing and the
// install once a replacement is ready. In the other stages a click does nothing.
void UpdateWindow::HandleOKButton()
{
    if (mCurrentStage == StageReadyToInstall) {
        InstallNow();
        return;
    }
    if (mCurrentStage != StageChoosing)
        return;
    // The old choice is cleared first, so every early return below leaves both members null. They
    // are set together only after the binary is picked and the payment question is confirmed.
    SelectedUpdate = nullptr;
    mSelectedBinary = nullptr;
    const Entry entry = selectedEntry();
    if (!entry)
        return;
    const auto binary = UserSelectsBinary(entry);
    if (!binary)
        return;
    if (!UserConfirmsRequiredPayment(entry))
        return;
    SelectedUpdate = entry;
    mSelectedBinary = binary;

    // OK stays disabled until shZipper_DecompressCompleted enables it again as the install button.
    mBtnOK->setEnabled(false);
    mBtnCancel->setText(UpdateTexts::kStopButton());
    mBtnSkipVersion->hide();
    mPbProgress->show();
    mLblInstallMessage->show();
    mPumUpdates->setEnabled(false);
    mCurrentStage = StageDownloading;

    // A dry run ends here in StageDownloading with no request sent and no stall timer running, so
    // the window waits for Cancel.
    if (mChecker && mChecker->DryRun()) {
        mLblInstallMessage->setText(UpdateTexts::kDryRunMessage());
        return;
    }
    mLblInstallMessage->setText(UpdateTexts::kDownloadingMessage());
    const QString folder = Updater::GetTemporaryFolder();
    // The exception ends in guarded(), which traces and shows it; the socket has not been used
    // yet.
    if (folder.isEmpty())
        throw tavrin::RuntimeException(QStringLiteral("No temporary folder could be made for the download"));
    // Both paths are listed before the request starts, so closing midway still finds them. The
    // folder must outlive the window when an install is prepared, while the archive goes in every
    // case, hence the two lists.
    mDeleteOnCancel.append(folder);
    mDownloadFile = QDir(folder).filePath(binary->FileName());
    mDeleteOnClose.append(mDownloadFile);
    mHsSocket->Get(binary->URL, mDownloadFile);
    // The timer measures silence, not total time: each progress report restarts it, so a slow
    // download that keeps moving does not time out.
    mTmrTimeout->setSingleShot(true);
    mTmrTimeout->start();
}

void UpdateWindow::hsSocket_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes)
{
    if (mCurrentStage == StageCancelled)
        return;
    // Scales large sizes so they fit the bar's int range. For 5000000 bytes the factor is 5000,
    // giving a range of 1000, and 1250000 received shows as 250. Integer division keeps the scaled
    // total below 2000: 1999 has factor 1 and stays 1999.
    if (totalBytes > 1000) {
        const qint64 factor = totalBytes / 1000;
        totalBytes /= factor;
        bytesReceived /= factor;
    }
    if (totalBytes < 0) {
        // The size is not known: a busy bar.
        mPbProgress->setRange(0, 0);
    } else {
        mPbProgress->setRange(0, int(totalBytes));
        // The clamp matters because QProgressBar ignores values outside its range, so a count
        // above the announced total still shows a full bar. A total of 0 gives the range 0 to 0,
        // which Qt also draws as busy.
        mPbProgress->setValue(int(qBound(qint64(0), bytesReceived, totalBytes)));
    }
    mTmrTimeout->start();
}

void UpdateWindow::tmrTimeout_Action()
{
    // The stalled transfer is ended before the user is told about it. With debug boxes on, the box
    // takes the place of ShowError, so the stage and controls stay unchanged.
    mHsSocket->Disconnect();
    if (App::updateDebugBoxes) {
        debugBox(QStringLiteral("tmrTimeout fired: no data received for ") + QString::number(mTmrTimeout->interval())
                 + QStringLiteral(" ms"));
        return;
    }
    ShowError(UpdateTexts::kTimedOutMessage());
}

void UpdateWindow::hsSocket_Error(qint64 errorNumber, const QString& message)
{
    // Without this stop, the timer could fire later and replace the socket's message with the
    // timeout text.
    mTmrTimeout->stop();
    const QString text = message.isEmpty() ? UpdateTexts::kGenericErrorMessage() : message;
    if (App::updateDebugBoxes) {
        debugBox(QStringLiteral("hsSocket Error event ") + QLatin1Char('\n') + text + QStringLiteral("  (")
                 + QString::number(errorNumber) + QLatin1Char(')'));
        return;
    }
    // The number follows the text in brackets: "Host not found" with 3 reads "Host not found
    // (3)".
    ShowError(text + QStringLiteral("  (") + QString::number(errorNumber) + QLatin1Char(')'));
}

void UpdateWindow::hsSocket_FileReceived(const QString& url, qint64 httpStatus, const QString& file)
{
    // A file that arrives after Cancel is ignored; Event_Close deletes it through the lists.
    if (mCurrentStage == StageCancelled)
        return;
    // Checking and unpacking take a while of unknown length.
    mPbProgress->setRange(0, 0);
    mPbProgress->setValue(0);
    // No progress reports arrive while the file is checked and unpacked, so a running timer would
    // report a stall.
    mTmrTimeout->stop();
    const QString nativeFile = QDir::toNativeSeparators(file);
    // Only status 200 goes on, so the body of a 404 answer is never hashed or unpacked. The empty
    // message makes ShowError use its generic text.
    if (httpStatus != 200) {
        if (App::updateDebugBoxes)
            debugBox(QStringLiteral("FileReceived event - httpStatus =") + QString::number(httpStatus) + QLatin1Char('\n')
                     + QStringLiteral("url = ") + url + QLatin1Char('\n') + QStringLiteral("file = ") + nativeFile);
        else
            ShowError(QString());
        return;
    }
    // The digest is compared before unpacking, and a missing selection counts as a mismatch.
    if (!mSelectedBinary || !Updater::HashMatches(file, mSelectedBinary->Hash)) {
        if (App::updateDebugBoxes)
            debugBox(QStringLiteral("FileReceived hashing problem ") + QLatin1Char('\n') + QStringLiteral("url = ") + url
                     + QLatin1Char('\n') + QStringLiteral("file = ") + nativeFile);
        else
            ShowError(UpdateTexts::kBadDownloadMessage());
        return;
    }
    mLblInstallMessage->setText(UpdateTexts::kProcessingFileMessage());
    // The target sits beside the archive: /tmp/x/app.zip unpacks to /tmp/x/decompressed.
    // shZipper_DecompressCompleted relies on this when it takes the parent as the download folder.
    const QString target = QDir(QFileInfo(file).absolutePath()).filePath(QStringLiteral("decompressed"));
    mDeleteOnCancel.append(target);
    if (App::updateDebugBoxes)
        debugBox(QStringLiteral("FileReceived -> shZipper.Decompress ") + QLatin1Char('\n') + QStringLiteral("targetFolder = ")
                 + QDir::toNativeSeparators(target) + QLatin1Char('\n') + QStringLiteral("file = ") + nativeFile);
    mShZipper->Decompress(file, target);
}

void UpdateWindow::shZipper_DecompressCompleted(const QString& archive, const QString& folder)
{
    // The archive is deleted before the stage check, so it goes even after a cancel.
    QFile::remove(archive);
    if (mCurrentStage == StageCancelled)
        return;
    const QStringList items = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                                     QDir::Name);
    if (items.isEmpty() || !SelectedUpdate) {
        if (App::updateDebugBoxes)
            debugBox(QStringLiteral("DecompressCompleted error, cnt = 0 / SelectedUpdate"));
        else
            ShowError(QString());
        return;
    }
    QString item;
    // Takes the first entry, by name, that starts with neither a dot nor an underscore. With
    // ".info", "_extra" and "Demo" the result is "Demo"; if all names are prefixed, item stays
    // empty and the error below follows.
    for (const QString& name : items) {
        if (!name.startsWith(QLatin1Char('.')) && !name.startsWith(QLatin1Char('_'))) {
            item = QDir(folder).filePath(name);
            break;
        }
    }
    if (item.isEmpty()) {
        if (App::updateDebugBoxes)
            debugBox(QStringLiteral("DecompressCompleted error, item is nil"));
        else
            ShowError(QString());
        return;
    }
    // Offer the install only for what the replacement can use: a real folder holding the
    // named program.
    QString problem = Updater::ZipShell::UnusableApplication(item);
    // The program is looked for only when the folder itself passed, so the first problem found is
    // the one reported.
    if (problem.isEmpty())
        problem = Updater::UpdateInstaller::UnusableExecutable(item, mSelectedBinary ? mSelectedBinary->ExecutableName : QString());
    if (!problem.isEmpty()) {
        App::tracelog(QStringLiteral("VanuUpdateWindow: ") + problem);
        if (App::updateDebugBoxes)
            debugBox(QStringLiteral("DecompressCompleted error, ") + problem);
        else
            ShowError(UpdateTexts::kGenericErrorMessage() + QLatin1Char(' ') + problem);
        return;
    }
    // This only describes the replacement; nothing is handed to the application until InstallNow.
    auto installer = std::make_shared<Updater::UpdateInstaller>();
    installer->ReplacementAppFolder = item;
    installer->ReplacementExecutableName = mSelectedBinary ? mSelectedBinary->ExecutableName : QString();
    // The download's own folder goes once the replacement is done with it.
    installer->DownloadFolder = QFileInfo(folder).absolutePath();
    mInstaller = installer;
    mBtnOK->setEnabled(true);
    mBtnOK->setText(UpdateTexts::kQuitButton());
    mBtnCancel->show();
    mBtnCancel->setText(UpdateTexts::kCancelButton());
    mPbProgress->hide();
    mLblInstallMessage->show();
    mLblInstallMessage->setText(UpdateTexts::kReadyMessage());
    // This stage makes the next OK click install, and makes Event_Close leave the unpacked folders
    // in place for the replacement.
    mCurrentStage = StageReadyToInstall;
}

void UpdateWindow::shZipper_Error()
{
    // Cancel may close the unpacker while it runs; an error it then reports must not bring back an
    // error display.
    if (mCurrentStage == StageCancelled)
        return;
    if (App::updateDebugBoxes) {
        debugBox(QStringLiteral("shZipper error event"));
        return;
    }
    ShowError(QString());
}

void UpdateWindow::InstallNow()
{
    // The hand-over comes before the quit request. The window keeps its own hold on the installer,
    // so the replacement cannot start before Event_Close lets go.
    Updater::StartUpdate(mInstaller);
    // This window goes behind every other one before the quit.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // Hidden windows are skipped because show() would make them appear.
        if (window != this && window->isVisible() && window->isWindow()) {
            window->show();
            window->raise();
        }
    }
    App::RequestQuit(0);
}

void UpdateWindow::ShowError(const QString& message)
{
    // Blank or whitespace-only messages become the generic text, which lets callers pass an empty
    // string.
    const QString text = message.trimmed().isEmpty() ? UpdateTexts::kGenericErrorMessage() : message;
    mLblInstallMessage->show();
    mLblInstallMessage->setText(text);
    mPbProgress->hide();
    mBtnOK->setEnabled(false);
    // Only the label changes; the button still runs Cancel.
    mBtnCancel->setText(UpdateTexts::kTryLaterButton());
    mBtnSkipVersion->hide();
    mCurrentStage = StageShowingError;
}

void UpdateWindow::Cancel()
{
    // The stage is set before anything is stopped, so progress, file and unpacking events raised
    // by the calls below are dropped by their handlers.
    mCurrentStage = StageCancelled;
    SelectedUpdate = nullptr;
    if (mInstaller) {
        // The installer is cancelled before the hold is released, because letting go of the last
        // hold is what starts a replacement.
        mInstaller->Cancel();
        mInstaller.reset();
    }
    Updater::CancelUpdate();
    mHsSocket->Disconnect();
    if (mShZipper->IsRunning())
        mShZipper->Close();
    mTmrTimeout->stop();
    // Declining a required release quits the application instead of closing the window, but only
    // if the checker asks for that and this is no dry run.
    if (mChecker && mChecker->QuitOnCancelIfRequired && !mChecker->DryRun()
        && mChecker->Result() == UpdateChecker::MandatoryVersionFound) {
        App::RequestQuit(0);
        return;
    }
    close();
}

void UpdateWindow::Event_Close()
{
    // The download and unpacking folders serve only a prepared replacement, which then removes
    // them itself; a quit at any other stage leaves nothing behind either.
    if (mCurrentStage != StageReadyToInstall) {
        // Download and unpacking stop before the folders are deleted, so neither writes into them
        // during removal.
        mHsSocket->Disconnect();
        mTmrTimeout->stop();
        if (mShZipper->IsRunning())
            mShZipper->Close();
        for (const QString& path : std::as_const(mDeleteOnCancel))
            Updater::DeleteRecursive(path);
    }
    // Runs in every stage: a prepared replacement needs the unpacked folder, no longer the
    // archive.
    for (const QString& path : std::as_const(mDeleteOnClose))
        Updater::DeleteRecursive(path);
    SetCurrentUpdate(nullptr);
    // Our hold on a prepared replacement ends with the window; when the application has let go
    // too, the replacement starts.
    mInstaller.reset();
}

void UpdateWindow::debugBox(const QString& text)
{
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, this);
    // Plain text stops Qt from rendering URLs or server messages that look like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    tavrin::ModalSeam::Exec(box);
}
