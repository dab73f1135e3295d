/*
 * Turns the record of a running agent into one line of JSON and back. Both reads, by path and by
 * name in an opened folder, end in the same parser, and both writes take their bytes from the same
 * formatter, so the two forms cannot drift apart. A read that fails reports no error: it gives a
 * default record, whose pid is 0.
 */
#include "platform/AgentPidFile.h"

#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <fcntl.h>
#include <unistd.h>

namespace tavrin::platform {

namespace {
// A file's size beyond any record: a larger one is not read.
constexpr qint64 kMostBytes = 64 * 1024;

// The record in the file read; an empty one when it could not be read.
AgentPidFile::Record recordIn(const RegularFile::Content& content)
{
    AgentPidFile::Record record;
    if (!content.Ok())
        return record;
    const QJsonObject object = QJsonDocument::fromJson(content.bytes).object();
    // A missing key or a value that is no number gives 0, the field's default, so damaged text
    // ends as an empty record.
    record.pid = qint64(object.value(QStringLiteral("pid")).toDouble());
    record.program = object.value(QStringLiteral("program")).toString();
    record.programPid = qint64(object.value(QStringLiteral("programPid")).toDouble());
    record.programPath = object.value(QStringLiteral("programPath")).toString();
    // Descriptor 0 is a valid number, so a missing key has to become -1 here.
    record.lockDescriptor = object.value(QStringLiteral("lockFd")).toInt(-1);
    record.started = qint64(object.value(QStringLiteral("started")).toDouble());
    return record;
}

QByteArray textOf(const AgentPidFile::Record& record)
{
    QJsonObject object{{QStringLiteral("pid"), double(record.pid)},
                       {QStringLiteral("program"), record.program},
                       {QStringLiteral("programPid"), double(record.programPid)},
                       {QStringLiteral("programPath"), record.programPath}};
    // Left out when not known; reading then gives back the same defaults, -1 here and 0 for the
    // start time.
    if (record.lockDescriptor >= 0)
        object.insert(QStringLiteral("lockFd"), record.lockDescriptor);
    if (record.started > 0)
        object.insert(QStringLiteral("started"), double(record.started));
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

AgentPidFile::Record AgentPidFile::Read(const QString& path)
{
    // Anything but a regular file at the name is no record: a pipe there must not keep us waiting.
    return recordIn(RegularFile::Read(path, kMostBytes));
}

AgentPidFile::Record AgentPidFile::ReadIn(int folder, const QString& folderPath, const QString& name)
{
    const QString path = QDir(folderPath).filePath(name);
    // A link at the name makes the open fail, and a pipe there is opened without waiting for a
    // writer.
    const int fd = ::openat(folder, QFile::encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    const Record record = recordIn(RegularFile::ReadOpened(fd, path, kMostBytes));
    ::close(fd);
    return record;
}

bool AgentPidFile::Write(const QString& path, const Record& record, QString* error)
{
    return WholeFile::Write(path, textOf(record), error, PrivateFiles::kFileMode);
}

bool AgentPidFile::WriteIn(int folder, const QString& folderPath, const QString& name, const Record& record, QString* error)
{
    return WholeFile::WriteIn(folder, folderPath, name, textOf(record), error);
}

} // namespace tavrin::platform
