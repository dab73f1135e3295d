#pragma once

#include <QObject>
#include <QProcess>
#include <QString>

#include <memory>

namespace Vanu {

// Packs and unpacks zip archives with the system's tools (zip, unzip, zipinfo), run with an
// argument list, never through a shell. Asynchronous by default: the command runs in the
// background and its end is told by CompressCompleted / DecompressCompleted or Error.
// Unpacking refuses, before anything is written, archives with absolute names, ".." in a name,
// or links that point outside the destination folder.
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
    // Why the archive may not be unpacked into destination, or "" when it may.
    static QString UnsafeEntry(const QString& archive, const QString& destination);

    Operation CurrentOperation() const { return mCurrentOperation; }
    // A command runs in the background.
    bool IsRunning() const { return mCurrentOperation != Idle; }
    // Stops the running command; nothing is reported for it.
    void Close();
    int ExitCode() const { return mExitCode; }

    // Only for Windows; here it always throws Vanu::VanuException.
    [[noreturn]] void WindowsUnzip(const QString& archive, const QString& destination);

signals:
    void CompressCompleted(const QString& archive);
    void DecompressCompleted(const QString& archive, const QString& folder);
    void Error();

private:
    void run(const QString& program, const QStringList& arguments, const QString& workingFolder, Operation operation);
    void fail(Operation operation);
    void DoCompleted(int exitCode);

    Operation mCurrentOperation = Idle;
    QString mResultFolderItem;
    QString mZipFile;
    int mExitCode = 0;
    std::unique_ptr<QProcess> mProcess;
};

} // namespace Vanu
