/*
 * Provides the file work around an update: checking a download's digest, making and deleting work
 * folders, testing whether a tree can be replaced, and locating the running application. Failures
 * show up as an empty text, false or silence, except in the bundle search, which throws. The tree
 * functions treat a symbolic link as an item of its own and do not enter its target.
 */
#include "update/FileHelpers.h"

#include "common/IOException.h"
#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QQueue>
#include <QTemporaryDir>

#include <unistd.h>

namespace Updater {

namespace {

// Hidden and system entries, broken links among them, must be listed, or a folder would look empty
// while rmdir still fails. Leaving out "." and ".." keeps the walks from looping or climbing.
const QDir::Filters kAllItems = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// Writeable as the item itself, not as what a link points to: a link is moved or removed with
// the folder that holds it.
bool itemWriteable(const QFileInfo& info)
{
    if (info.isSymLink())
        return QFileInfo(info.absolutePath()).isWritable();
    return info.isWritable();
}

} // namespace

QString HashOfFile(const QString& path)
{
    if (path.isEmpty())
        return {};
    // A pipe at the name would keep the check waiting for ever: only a regular file is read.
    const int fd = tavrin::platform::RegularFile::Open(path);
    if (fd < 0)
        return {};
    QCryptographicHash digest(QCryptographicHash::Md5);
    bool read = false;
    {
        QFile file;
        // DontCloseHandle leaves the descriptor to the close call below, so it is closed exactly
        // once, also when open fails.
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            QByteArray chunk;
            while (!(chunk = file.read(1000000)).isEmpty())
                digest.addData(chunk);
            // An empty chunk means either the end or a read error; only the error state tells them
            // apart, and a partial digest must not be returned.
            read = file.error() == QFileDevice::NoError;
        }
    }
    ::close(fd);
    return read ? QString::fromLatin1(digest.result().toHex()) : QString();
}

bool HashMatches(const QString& path, const QString& expectedHex)
{
    const QString expected = expectedHex.trimmed();
    // A missing digest counts as a mismatch, so a release without a hash cannot pass the check.
    if (expected.isEmpty())
        return false;
    const QString actual = HashOfFile(path);
    // HashOfFile gives lower-case hex, while the expected text may use capitals.
    return !actual.isEmpty() && actual.compare(expected, Qt::CaseInsensitive) == 0;
}

QString GetTemporaryFolder()
{
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vanu-XXXXXX"));
    if (!folder.isValid())
        return {};
    // Otherwise the folder would be deleted when this local object goes out of scope; removing it
    // is now up to the caller.
    folder.setAutoRemove(false);
    return folder.path();
}

void DeleteRecursive(const QString& path)
{
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // Links are handled before exists() and isDir(), which follow them; otherwise the walk would
    // empty the folder a link points to.
    if (info.isSymLink()) {
        if (itemWriteable(info))
            QFile::remove(path);
        return;
    }
    if (!info.exists() || !info.isWritable())
        return;
    if (info.isDir()) {
        QStringList folders;
        QStringList files;
        const QFileInfoList items = QDir(path).entryInfoList(kAllItems, QDir::NoSort);
        for (const QFileInfo& item : items) {
            if (item.isDir() && !item.isSymLink())
                folders << item.filePath();
            else
                files << item.filePath();
        }
        for (const QString& folder : folders)
            DeleteRecursive(folder);
        for (const QString& file : files)
            QFile::remove(file);
        // rmdir removes only an empty folder, so anything that could not be deleted keeps its
        // parent folders too, without a report.
        QDir().rmdir(path);
        return;
    }
    QFile::remove(path);
}

bool IsWriteableRecursive(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // exists() is false for a link whose target is gone, yet the link itself can still be judged.
    if (!info.exists() && !info.isSymLink())
        return false;
    if (!info.isDir() || info.isSymLink())
        return itemWriteable(info);
    if (!info.isWritable())
        return false;
    QQueue<QString> queue;
    queue.enqueue(path);
    // Walks level by level with a queue and stops at the first item that is not writeable.
    // Subfolders are checked before they are queued, so only the starting folder needed its own
    // test above.
    while (!queue.isEmpty()) {
        const QFileInfoList items = QDir(queue.dequeue()).entryInfoList(kAllItems, QDir::NoSort);
        for (const QFileInfo& item : items) {
            if (!itemWriteable(item))
                return false;
            if (item.isDir() && !item.isSymLink())
                queue.enqueue(item.filePath());
        }
    }
    return true;
}

QString BundleOfExecutable(const QString& executablePath)
{
    QDir folder = QFileInfo(executablePath).absoluteDir();
    // From "/Apps/X.app/Contents/MacOS/x" the search starts in "MacOS", stops at "Contents" and
    // returns its parent, "/Apps/X.app". Reaching the root first throws.
    while (folder.dirName().compare(QLatin1String("Contents"), Qt::CaseInsensitive) != 0) {
        if (folder.isRoot() || !folder.cdUp())
            throw tavrin::IOException(QStringLiteral("The application is not inside a bundle: ") + executablePath);
    }
    if (!folder.cdUp())
        throw tavrin::IOException(QStringLiteral("The application is not inside a bundle: ") + executablePath);
    return folder.absolutePath();
}

QString TrueExecutableFile()
{
#ifdef Q_OS_MACOS
    // On macOS the result is the bundle, elsewhere the folder holding the executable; neither is
    // the executable file itself.
    return BundleOfExecutable(QCoreApplication::applicationFilePath());
#else
    return QCoreApplication::applicationDirPath();
#endif
}

} // namespace Updater
