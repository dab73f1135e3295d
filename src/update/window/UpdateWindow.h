#pragma once

#include "update/UpdateChecker.h"

#include <QImage>
#include <QList>
#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace Updater {
class BinaryInformation;
class HTTPSocketAsync;
class ReleaseNotesView;
class UpdateInformation;
class UpdateInstaller;
class ZipShell;
} // namespace Updater

// The window that offers the releases a check found (newest first, with notes and picture),
// downloads the chosen archive into a temporary folder, checks its status and MD5 digest,
// unpacks it, prepares the replacement and, on "Quit && Install", hands it to the application
// and quits. Cancel stops whatever runs, in every stage. Every temporary file is listed when made
// and removed when the window closes, or goes without a close. The window shows itself when made
// and goes when closed.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    enum Stage : qint64 {
        StageChoosing = 0,
        StageDownloading = 1,
        StageReadyToInstall = 2,
        StageShowingError = 3,
        StageCancelled = 4,
    };
    using Entry = std::shared_ptr<Updater::UpdateInformation>;
    using NotesViewFactory = std::function<Updater::ReleaseNotesView*(QWidget* parentWidget, QObject* owner)>;

    explicit UpdateWindow(QWidget* parent = nullptr);
    ~UpdateWindow() override;

    // The window that exists, or a new one.
    static UpdateWindow* GetInstance();
    // The checker's hand-over: the shared window takes the offer.
    static void ShowOffer(const std::shared_ptr<Updater::UpdateChecker>& checker, const Updater::UpdateChecker::Candidates& entries);

    // Stops everything under way and leaves the window (or, for a required release, the
    // application).
    virtual void Cancel();
    // Fills the window with the offer; the list is put in newest-first order.
    virtual void ChooseUpdate(const std::shared_ptr<Updater::UpdateChecker>& checker, Updater::UpdateChecker::Candidates& entries);

    QString AppName();
    void SetAppName(const QString& name) { mAppName = name; }
    Entry SelectedUpdate;

    Stage CurrentStage() const { return mCurrentStage; }
    QImage BackgroundImage() const { return mBackgroundImage; }
    QStringList DeleteOnCancel() const { return mDeleteOnCancel; }
    QStringList DeleteOnClose() const { return mDeleteOnClose; }
    QString DownloadFile() const { return mDownloadFile; }
    std::shared_ptr<Updater::BinaryInformation> SelectedBinary() const { return mSelectedBinary; }
    std::shared_ptr<Updater::UpdateInstaller> Installer() const { return mInstaller; }
    Entry CurrentUpdate() const { return mCurrentUpdate; }

    // The controls.
    QLabel* lblInstallMessage() const { return mLblInstallMessage; }
    Updater::ReleaseNotesView* hvNotes() const { return mHvNotes; }
    QPushButton* btnOK() const { return mBtnOK; }
    QPushButton* btnSkipVersion() const { return mBtnSkipVersion; }
    QProgressBar* pbProgress() const { return mPbProgress; }
    QLabel* lblMain() const { return mLblMain; }
    QLabel* lblSecondary() const { return mLblSecondary; }
    QLabel* ReleaseNotesLabel() const { return mReleaseNotesLabel; }
    Updater::ReleaseNotesView* hvNewWindow() const { return mHvNewWindow; }
    QLabel* lblVersions() const { return mLblVersions; }
    QComboBox* pumUpdates() const { return mPumUpdates; }
    QTimer* tmrTimeout() const { return mTmrTimeout; }
    Updater::HTTPSocketAsync* hsSocket() const { return mHsSocket; }
    QLabel* LogoCanvas() const { return mLogoCanvas; }
    QPushButton* btnCancel() const { return mBtnCancel; }

    // Tests: the release-notes viewers are made by this factory (nullptr: the web engine's).
    static void SetNotesViewFactoryForTests(NotesViewFactory factory);
    // Tests: the stall period of new windows (0: the usual 5000 ms).
    static void SetStallPeriodForTests(int ms);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Layout();
    void CreateControls();

    // The offer.
    Updater::ReleaseNotesView* hvNotes_NewWindow();
    bool hvNotes_CancelLoad(const QUrl& url);
    void hvNotes_Error(int errorNumber, const QString& errorText);
    bool hvNewWindow_CancelLoad(const QUrl& url);
    void pumUpdates_Change();
    void btnSkipVersion_Action();
    void Event_Open();
    void SetCurrentUpdate(const Entry& entry);
    void CurrentUpdate_ImageReceived(Updater::UpdateInformation* sender);
    void CurrentUpdate_ReleaseNotesReceived(Updater::UpdateInformation* sender);
    void DisplayVersionInfo(const Entry& entry);
    void ChangeBackgroudImage(const Entry& entry);
    void SetBackgroundImage(const QImage& image);
    std::shared_ptr<Updater::BinaryInformation> UserSelectsBinary(const Entry& entry);
    bool UserConfirmsRequiredPayment(const Entry& entry);
    Entry selectedEntry() const;
    void selectRow(int row);

    // Stages.
    void btnOK_Action();
    void btnCancel_Action();
    void HandleOKButton();
    void tmrTimeout_Action();
    void hsSocket_ReceiveProgress(qint64 bytesReceived, qint64 totalBytes);
    void hsSocket_Error(qint64 errorNumber, const QString& message);
    void hsSocket_FileReceived(const QString& url, qint64 httpStatus, const QString& file);
    void shZipper_DecompressCompleted(const QString& archive, const QString& folder);
    void shZipper_Error();
    void Event_Close();
    // The close work, once, whether the window closes or only goes.
    void closeOnce();
    void ShowError(const QString& message);
    void InstallNow();
    void debugBox(const QString& text);
    // Runs a handler at its event boundary: a failure is traced and shown, never passed on.
    void guarded(const char* name, const std::function<void()>& handler);

    QLabel* mLblInstallMessage = nullptr;
    Updater::ReleaseNotesView* mHvNotes = nullptr;
    QPushButton* mBtnOK = nullptr;
    QPushButton* mBtnSkipVersion = nullptr;
    QProgressBar* mPbProgress = nullptr;
    QLabel* mLblMain = nullptr;
    QLabel* mLblSecondary = nullptr;
    QLabel* mReleaseNotesLabel = nullptr;
    Updater::ZipShell* mShZipper = nullptr;
    Updater::ReleaseNotesView* mHvNewWindow = nullptr;
    QLabel* mLblVersions = nullptr;
    QComboBox* mPumUpdates = nullptr;
    QTimer* mTmrTimeout = nullptr;
    Updater::HTTPSocketAsync* mHsSocket = nullptr;
    QLabel* mLogoCanvas = nullptr;
    QPushButton* mBtnCancel = nullptr;

    QString mAppName;
    QImage mBackgroundImage;
    std::shared_ptr<Updater::UpdateChecker> mChecker;
    Stage mCurrentStage = StageChoosing;
    Entry mCurrentUpdate;
    QList<QMetaObject::Connection> mCurrentUpdateConnections;
    QList<Entry> mRows;
    QStringList mDeleteOnCancel;
    QStringList mDeleteOnClose;
    QString mDownloadFile;
    std::shared_ptr<Updater::UpdateInstaller> mInstaller;
    bool mLoading = false;
    QString mRelativeToFolderItem;
    std::shared_ptr<Updater::BinaryInformation> mSelectedBinary;
    bool mOpened = false;
    bool mClosed = false;
};
