#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

#include <memory>

namespace Updater {

// Packs and unpacks zip archives with the system's tools (zip, unzip, zipinfo), run with an
// argument list, never through a shell. Asynchronous by default: the command runs in the
// background and its end is told by CompressCompleted / DecompressCompleted or Error.
// Unpacking goes into a fresh private folder first; what the tool wrote there is then judged on
// disk (never from the tool's listing): only folders, plain files with one name, and links that
// are relative and resolve inside the unpacked tree pass. Nothing unpacked stays writable by group
// or others, or set-user-ID, set-group-ID or sticky, whatever modes the archive gives. Only then do
// the items move into the destination; a refused archive leaves nothing behind.
class ZipShell : public QObject {
    Q_OBJECT
public:
    enum Operation : qint64 { Idle = 0, Compressing = 1, Decompressing = 2 };

    explicit ZipShell(QObject* parent = nullptr);
    ~ZipShell() override;

    // When true, Compress and Decompress return once the tool has ended; ExitCode tells.
    bool Synchronous = false;

    // Packs source (a file or a folder, kept under its own name) into the archive: by default
    // source + ".zip" beside it; into an existing folder as source's name + ".zip"; else the file.
    void Compress(const QString& source, const QString& archive = {});
    // Unpacks the archive into the destination (by default the archive's own folder).
    void Decompress(const QString& archive, const QString& destination = {});
    // The name of the archive's first entry, without a trailing "/" (blocks until listed).
    static QString ContentsOf(const QString& archive);
    // Why the unpacked tree in folder may not be installed, or "" when it may: an item that is
    // not a folder, a plain file or a link; a file with more than one name (a hard link); a link
    // that is absolute or does not resolve strictly inside folder; more items or bytes than the
    // caps allow.
    static QString UnsafeItem(const QString& folder);
    // Takes from every file and folder in folder the write permission of group and others and
    // the set-user-ID, set-group-ID and sticky bits, keeping every other bit (a release's programs
    // stay runnable): an archive's modes must neither let another user change the application
    // before it runs nor have it run with our rights when another user starts it. Links carry no
    // mode of their own. The item (relative to folder) that could not be changed, or "".
    static QString LimitModes(const QString& folder);
    // Why the unpacked item cannot be installed as the new application: it must be a real
    // folder (not a link); "" when it can. A sentence: the user reads it after the generic error.
    static QString UnusableApplication(const QString& item);

    // Caps no real release reaches: an archive that unpacks to more is refused.
    static constexpr qint64 kMaxUnpackedBytes = qint64(4) * 1024 * 1024 * 1024;
    static constexpr qint64 kMaxUnpackedItems = 200000;

    Operation CurrentOperation() const { return mCurrentOperation; }
    // A command runs in the background.
    bool IsRunning() const { return mCurrentOperation != Idle; }
    // Stops the running command; nothing is reported for it.
    void Close();
    int ExitCode() const { return mExitCode; }

    // Only for Windows; here it always throws Updater::UpdateException.
    [[noreturn]] void WindowsUnzip(const QString& archive, const QString& destination);

signals:
    void CompressCompleted(const QString& archive);
    void DecompressCompleted(const QString& archive, const QString& folder);
    void Error();

private:
    void run(const QString& program, const QStringList& arguments, const QString& workingFolder, Operation operation);
    void fail(Operation operation);
    void DoCompleted(int exitCode);
    // Judges the staging folder and moves its items into the destination; the exit code to
    // report (0 only when everything was moved).
    int settleUnpack(int exitCode);
    void dropStaging();
    void watchVolume();

    Operation mCurrentOperation = Idle;
    QString mResultFolderItem;
    QString mZipFile;
    int mExitCode = 0;
    QString mStaging;
    qint64 mVolumeFreeAtStart = -1;
    std::unique_ptr<QProcess> mProcess;
    std::unique_ptr<QTimer> mVolumeWatch;
};

} // namespace Updater
