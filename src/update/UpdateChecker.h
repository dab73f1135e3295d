#pragma once

#include <QImage>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace Updater {

class HTTPSocketAsync;
class UpdateInformation;

// One check for updates: fetches the signed update packet, checks its marker and signature,
// selects the release entries that apply to this system and version, keeps the outcome as a
// result code, reports errors in a "Try Again" / "Later" box and remembers the versions the user
// skipped (in a small JSON preferences file). Releases found are handed to the update window.
// Made through Create: an asynchronous fetch keeps its checker alive until its answer is handled.
class UpdateChecker : public QObject, public std::enable_shared_from_this<UpdateChecker> {
    Q_OBJECT
public:
    enum ResultType : qint64 {
        NeverChecked = -9999,
        WindowAlreadyOpen = -100,
        PlatformUnsupported = -70,
        AppFolderNotWriteable = -50,
        CheckFailed = -1,
        NothingNewer = 0,
        OnlySkippedVersions = 1,
        NewerVersionFound = 2,
        MandatoryVersionFound = 3,
        FetchPending = 4,
        FeedNotFound = 404,
    };

    // A request that ended without an HTTP answer.
    struct TransportError {
        QNetworkReply::NetworkError code = QNetworkReply::NoError;
        QString message;
    };

    using Candidates = QList<std::shared_ptr<UpdateInformation>>;

    // The checker keeps its skipped versions in prefFolder/prefFileName (which need not exist).
    // Throws when the folder is missing or the file cannot be read as the preferences.
    static std::shared_ptr<UpdateChecker> Create(const QString& prefFolder, const QString& prefFileName);
    ~UpdateChecker() override;

    bool Allow32bitTo64bitUpdates = true;
    // 8: the error box may be shown; 128: the update window may be opened.
    quint32 AllowedInteraction = 0xFFFF;
    // Lowest release stage offered: 0 development, 1 alpha, 2 beta, 3 final.
    qint64 AllowedStage = 0;
    bool AllowRedirection = true;
    QImage DefaultImage;
    bool DefaultUseTransparency = true;
    bool HonorIgnored = true;
    bool QuitOnCancelIfRequired = true;
    QString ServerPublicRSAKey;
    QString UpdateURL;

    ResultType Result() const { return mResult; }
    bool DryRun() const { return mDryRun; }
    std::optional<TransportError> LastError() const { return mLastError; }
    bool IsAllowed(qint64 bits) const;
    // Any update window is open, whichever checker opened it.
    static bool UpdateWindowIsOpen();

    // The synchronous check: returns when it has ended.
    void Execute();
    // The asynchronous check: ends later with ExecuteAsyncComplete (not when the precheck fails).
    // Throws Updater::UpdateException for an empty UpdateURL or AllowRedirection off.
    void ExecuteAsync();
    // Runs the selection on the given release entries as a dry run.
    void TestUpdate(const QByteArray& body);

    // Skipped versions. Each change is written to the preferences file at once, on top of what
    // the file holds by then, so checkers that share the file keep each other's skips.
    void IgnoreVersion(const QString& version);
    void ResetIgnored();
    QStringList IgnoredVersions() const { return mIgnoreVersionsPref; }

    // The checkers whose asynchronous fetch is outstanding.
    static QList<std::shared_ptr<UpdateChecker>> AsyncCheckers();

    // Where the update window takes over the releases found (installed by the window's owner).
    static std::function<void(const std::shared_ptr<UpdateChecker>&, const Candidates&)>& ChooseUpdateHook();

    // The application's check (Help > Check for Updates): a new checker on the preferences
    // folder, kept as the application's checker, started in the background. Failures to start
    // are traced and shown.
    static void StartApplicationCheck(const QString& prefFolder, const QString& publicKey, const QUrl& feedUrl);
    static std::shared_ptr<UpdateChecker> ApplicationChecker();
    static void ResetForTests();

    // Tests: the install folder the precheck tests for writeability instead of the program's own.
    static void SetInstallFolderForTests(const QString& folder);

signals:
    void ExecuteAsyncComplete();

private:
    UpdateChecker(const QString& prefFolder, const QString& prefFileName);

    bool Precheck();
    void FetchAsync();
    HTTPSocketAsync* GetAsyncHTTPSocket();
    void AsyncHTTP_PageReceived(const QString& url, qint64 status, const QByteArray& content);
    void AsyncHTTP_Error(QNetworkReply::NetworkError code, const QString& message);
    void FetchAndProcess();
    bool HandleError(const QString& errorText);
    bool ProcessRaw(const QByteArray& packet);
    bool ProcessUpdateData(const QByteArray& body);
    void LoadPrefs();
    void SavePrefs() const;
    static QStringList ReadPrefsFile(const QString& path);
    static bool OSIsSupported();
    void removeFromAsyncCheckers();

    QString mPrefFile;
    QStringList mIgnoreVersionsPref;
    bool mDryRun = false;
    ResultType mResult = NeverChecked;
    std::optional<TransportError> mLastError;
    std::unique_ptr<HTTPSocketAsync> mAsyncHTTP;
};

} // namespace Updater
