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

namespace Vanu {
class BinaryInformation;
class HTTPSocketAsync;
class ReleaseNotesView;
class UpdateInformation;
class UpdateInitiater;
class ZipShell;
} // namespace Vanu

// The window that offers the releases a check found (newest first, with notes and picture),
// downloads the chosen archive into a temporary folder, checks its status and MD5 digest,
// unpacks it, prepares the replacement and, on "Quit && Install", hands it to the application
// and quits. Cancel stops whatever runs, in every stage. Every temporary file is listed when made
// and removed when the window closes. The window shows itself when made and goes when closed.
class VanuUpdateWindow : public QWidget {
    Q_OBJECT
public:
    enum Stage : qint64 {
        StageChoosing = 0,
        StageDownloading = 1,
        StageReadyToInstall = 2,
        StageShowingError = 3,
        StageCancelled = 4,
    };
    using Entry = std::shared_ptr<Vanu::UpdateInformation>;
    using NotesViewFactory = std::function<Vanu::ReleaseNotesView*(QWidget* parentWidget, QObject* owner)>;

    explicit VanuUpdateWindow(QWidget* parent = nullptr);
    ~VanuUpdateWindow() override;

    // The window that exists, or a new one.
    static VanuUpdateWindow* GetInstance();
    // The checker's hand-over: the shared window takes the offer.
    static void ShowOffer(const std::shared_ptr<Vanu::UpdateChecker>& checker, const Vanu::UpdateChecker::Candidates& entries);

    // Stops everything under way and leaves the window (or, for a required release, the
    // application).
    virtual void Cancel();
    // Fills the window with the offer; the list is put in newest-first order.
    virtual void ChooseUpdate(const std::shared_ptr<Vanu::UpdateChecker>& checker, Vanu::UpdateChecker::Candidates& entries);

    QString AppName();
    void SetAppName(const QString& name) { mAppName = name; }
    Entry SelectedUpdate;

    Stage CurrentStage() const { return mCurrentStage; }
    QImage BackgroundImage() const { return mBackgroundImage; }
    QStringList DeleteOnCancel() const { return mDeleteOnCancel; }
    QStringList DeleteOnClose() const { return mDeleteOnClose; }
    QString DownloadFile() const { return mDownloadFile; }
    std::shared_ptr<Vanu::BinaryInformation> SelectedBinary() const { return mSelectedBinary; }
    std::shared_ptr<Vanu::UpdateInitiater> Initiater() const { return mInitiater; }
    Entry CurrentUpdate() const { return mCurrentUpdate; }

    // The controls.
    QLabel* lblInstallMessage() const { return mLblInstallMessage; }
    Vanu::ReleaseNotesView* hvNotes() const { return mHvNotes; }
    QPushButton* btnOK() const { return mBtnOK; }
    QPushButton* btnSkipVersion() const { return mBtnSkipVersion; }
    QProgressBar* pbProgress() const { return mPbProgress; }
    QLabel* lblMain() const { return mLblMain; }
    QLabel* lblSecondary() const { return mLblSecondary; }
    QLabel* Label1() const { return mLabel1; }
    Vanu::ReleaseNotesView* hvNewWindow() const { return mHvNewWindow; }
    QLabel* lblVersions() const { return mLblVersions; }
    QComboBox* pumUpdates() const { return mPumUpdates; }
    QTimer* tmrTimeout() const { return mTmrTimeout; }
    Vanu::HTTPSocketAsync* hsSocket() const { return mHsSocket; }
    QLabel* Canvas1() const { return mCanvas1; }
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
    Vanu::ReleaseNotesView* hvNotes_NewWindow();
    bool hvNotes_CancelLoad(const QUrl& url);
    void hvNotes_Error(int errorNumber, const QString& errorText);
    bool hvNewWindow_CancelLoad(const QUrl& url);
    void pumUpdates_Change();
    void btnSkipVersion_Action();
    void Event_Open();
    void SetCurrentUpdate(const Entry& entry);
    void CurrentUpdate_ImageReceived(Vanu::UpdateInformation* sender);
    void CurrentUpdate_ReleaseNotesReceived(Vanu::UpdateInformation* sender);
    void DisplayVersionInfo(const Entry& entry);
    void ChangeBackgroudImage(const Entry& entry);
    void SetBackgroundImage(const QImage& image);
    std::shared_ptr<Vanu::BinaryInformation> UserSelectsBinary(const Entry& entry);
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
    void ShowError(const QString& message);
    void InstallNow();
    void debugBox(const QString& text);
    // Runs a handler at its event boundary: a failure is traced and shown, never passed on.
    void guarded(const char* name, const std::function<void()>& handler);

    QLabel* mLblInstallMessage = nullptr;
    Vanu::ReleaseNotesView* mHvNotes = nullptr;
    QPushButton* mBtnOK = nullptr;
    QPushButton* mBtnSkipVersion = nullptr;
    QProgressBar* mPbProgress = nullptr;
    QLabel* mLblMain = nullptr;
    QLabel* mLblSecondary = nullptr;
    QLabel* mLabel1 = nullptr;
    Vanu::ZipShell* mShZipper = nullptr;
    Vanu::ReleaseNotesView* mHvNewWindow = nullptr;
    QLabel* mLblVersions = nullptr;
    QComboBox* mPumUpdates = nullptr;
    QTimer* mTmrTimeout = nullptr;
    Vanu::HTTPSocketAsync* mHsSocket = nullptr;
    QLabel* mCanvas1 = nullptr;
    QPushButton* mBtnCancel = nullptr;

    QString mAppName;
    QImage mBackgroundImage;
    std::shared_ptr<Vanu::UpdateChecker> mChecker;
    Stage mCurrentStage = StageChoosing;
    Entry mCurrentUpdate;
    QList<QMetaObject::Connection> mCurrentUpdateConnections;
    QList<Entry> mRows;
    QStringList mDeleteOnCancel;
    QStringList mDeleteOnClose;
    QString mDownloadFile;
    std::shared_ptr<Vanu::UpdateInitiater> mInitiater;
    bool mLoading = false;
    QString mRelativeToFolderItem;
    std::shared_ptr<Vanu::BinaryInformation> mSelectedBinary;
    bool mOpened = false;
    bool mClosed = false;
};
