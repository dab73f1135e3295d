#include "base/AppData.h"

#include "base/App.h"
#include "common/TypeMismatchException.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonParseError>
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"
#include <QStringDecoder>

AppData::AppData()
{
    Load();
}

QString AppData::FilePath()
{
    const QString folder = App::supportFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("appdata.json"));
}

QJsonObject AppData::Get(const QString& name) const
{
    const auto found = data.constFind(name);
    if (found == data.constEnd() || found->isNull())
        return {};
    if (!found->isObject())
        throw tavrin::TypeMismatchException(QStringLiteral("The application data \"%1\" is not a dictionary").arg(name));
    return found->toObject();
}

void AppData::Set(const QString& name, const QJsonObject& dictionary)
{
    data.insert(name, dictionary);
    Save();
}

void AppData::Load()
{
    const QString path = FilePath();
    if (path.isEmpty())
        return;
    // Anything but a regular file at the name is no store; a pipe there keeps nobody waiting.
    const tavrin::platform::RegularFile::Content content = tavrin::platform::RegularFile::Whole(path, tavrin::platform::RegularFile::kSmallCap);
    if (!content.Ok())
        return;
    const QByteArray& bytes = content.bytes;
    // Strict UTF-8: a damaged file is no store, rather than one with replaced characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    if (decoder.hasError())
        return;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return;
    data = document.object();
}

void AppData::Save() const
{
    const QString path = FilePath();
    if (path.isEmpty())
        return;
    // Whole or not at all: a failed write keeps the previous content.
    QString error;
    if (!tavrin::WholeFile::Write(path, QJsonDocument(data).toJson(QJsonDocument::Compact), &error))
        App::tracelog(error);
}
