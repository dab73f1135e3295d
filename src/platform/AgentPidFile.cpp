#include "platform/AgentPidFile.h"

#include "platform/PrivateFiles.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace tavrin::platform {

namespace {
// A file's size beyond any record: a larger one is not read.
constexpr qint64 kMostBytes = 64 * 1024;
} // namespace

AgentPidFile::Record AgentPidFile::Read(const QString& path)
{
    Record record;
    // Anything but a regular file at the name is no record: a pipe there must not keep us waiting.
    const RegularFile::Content content = RegularFile::Read(path, kMostBytes);
    if (!content.Ok())
        return record;
    const QByteArray& text = content.bytes;
    if (text.trimmed().startsWith('{')) {
        const QJsonObject object = QJsonDocument::fromJson(text).object();
        record.pid = qint64(object.value(QStringLiteral("pid")).toDouble());
        record.program = object.value(QStringLiteral("program")).toString();
        record.programPid = qint64(object.value(QStringLiteral("programPid")).toDouble());
        record.programPath = object.value(QStringLiteral("programPath")).toString();
        record.lockDescriptor = object.value(QStringLiteral("lockFd")).toInt(-1);
        record.started = qint64(object.value(QStringLiteral("started")).toDouble());
        return record;
    }
    // Written by a keeper of an earlier version that may still run.
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    record.pid = lines.value(0).trimmed().toLongLong();
    record.program = lines.value(1);
    record.programPid = lines.value(2).trimmed().toLongLong();
    record.programPath = lines.value(3);
    return record;
}

bool AgentPidFile::Write(const QString& path, const Record& record, QString* error)
{
    QJsonObject object{{QStringLiteral("pid"), double(record.pid)},
                       {QStringLiteral("program"), record.program},
                       {QStringLiteral("programPid"), double(record.programPid)},
                       {QStringLiteral("programPath"), record.programPath}};
    if (record.lockDescriptor >= 0)
        object.insert(QStringLiteral("lockFd"), record.lockDescriptor);
    if (record.started > 0)
        object.insert(QStringLiteral("started"), double(record.started));
    return WholeFile::Write(path, QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n', error,
                            PrivateFiles::kFileMode);
}

} // namespace tavrin::platform
