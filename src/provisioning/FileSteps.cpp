/*
 * Carries out single file operations and reports failure by throwing IOException, so a caller has
 * no status to check; only the existence test answers with a bool. The steps keep no state between
 * calls. Those built on std::filesystem, and folder making, fail through raise(), whose exception
 * names no path; whole-file reads and writes add the path.
 */
#include "provisioning/FileSteps.h"

#include "common/IOException.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace tavrin {

namespace fs = std::filesystem;

namespace {

fs::path toPath(const QString& path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

[[noreturn]] void raise(const std::error_code& error)
{
    throw IOException(QString::fromLocal8Bit(error.message().c_str()), error.value());
}

} // namespace

bool FileSteps::Exists(const QString& path)
{
    // Follows links: one whose target is gone counts as absent, though Remove() would still delete
    // it.
    return QFileInfo::exists(path);
}

void FileSteps::MakeFolder(const QString& path)
{
    // Made 0700, whatever the umask: no other user may swap what we put inside.
    if (const int number = platform::PrivateFiles::MakeFolderChain(path))
        raise(std::error_code(number, std::generic_category()));
    if (!QFileInfo(path).isDir())
        raise(std::make_error_code(std::errc::not_a_directory));
}

void FileSteps::Remove(const QString& path)
{
    std::error_code error;
    // Finding nothing to remove is no error to fs::remove, which just returns false; here it
    // becomes one, so a second Remove() of the same path throws.
    if (!fs::remove(toPath(path), error) && !error)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    if (error)
        raise(error);
}

void FileSteps::Copy(const QString& source, const QString& target)
{
    std::error_code error;
    if (!fs::copy_file(toPath(source), toPath(target), fs::copy_options::none, error) && !error)
        error = std::make_error_code(std::errc::file_exists);
    if (error)
        raise(error);
}

void FileSteps::Replace(const QString& source, const QString& target)
{
    std::error_code error;
    // Replaces an existing target file in one step, but fails across file systems, since a rename
    // never copies.
    fs::rename(toPath(source), toPath(target), error);
    if (error)
        raise(error);
}

void FileSteps::WriteAll(const QString& path, const QByteArray& content,
                         std::optional<QFileDevice::Permissions> permissions)
{
    QString error;
    QFileDevice::FileError code = QFileDevice::NoError;
    // The number thrown here is a QFileDevice::FileError, not a system error number as in raise().
    if (!WholeFile::Write(path, content, &error, permissions, &code))
        throw IOException(error, static_cast<int>(code), path);
}

QByteArray FileSteps::ReadAll(const QString& path)
{
    platform::RegularFile::Content content = platform::RegularFile::Read(path);
    if (!content.Ok())
        throw IOException(content.reason, content.error, path);
    return std::move(content.bytes);
}

} // namespace tavrin
