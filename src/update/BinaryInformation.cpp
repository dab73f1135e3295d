/*
 * Holds the data of one download, describes its fields to the property system of Information,
 * checks that the needed ones are filled, and derives a local file name from the URL. The JSON
 * constructor fills the fields through JSONToProperties, while cloning goes through CloneFrom.
 */
#include "update/BinaryInformation.h"

#include "update/UpdateTexts.h"

#include <QByteArray>

namespace Updater {

BinaryInformation::BinaryInformation(bool requireExecutableName, QObject* parent)
    : Information(parent), mIsExecutableNameRequired(requireExecutableName) {}

BinaryInformation::BinaryInformation(bool requireExecutableName, const QJsonObject& data, QObject* parent)
    : BinaryInformation(requireExecutableName, parent)
{
    JSONToProperties(data, *this);
}

// The required flag starts at its default, false, before CloneFrom runs.
BinaryInformation::BinaryInformation(const Information& source) : Information(nullptr)
{
    CloneFrom(source);
}

InformationPtr BinaryInformation::CloneRecord() const
{
    // The cast selects the clone constructor; without it the call would pick the copy constructor,
    // which QObject disables.
    return std::make_shared<BinaryInformation>(static_cast<const Information&>(*this));
}

QList<PropertyInfo> BinaryInformation::Properties() const
{
    QList<PropertyInfo> list = Information::Properties();
    // Builds a readable and writable text property around a pointer to member. The casts inside
    // are unchecked, so the accessors may only be given a BinaryInformation.
    auto text = [](const QString& name, QString BinaryInformation::*field) {
        PropertyInfo property;
        property.name = name;
        property.typeName = QStringLiteral("String");
        property.get = [field](const Information& r) { return QVariant(static_cast<const BinaryInformation&>(r).*field); };
        property.set = [field](Information& r, const QVariant& v) { static_cast<BinaryInformation&>(r).*field = v.toString(); };
        return property;
    };
    PropertyInfo fileName;
    fileName.name = QStringLiteral("FileName");
    fileName.typeName = QStringLiteral("String");
    // Derived from URL at each read, so it has no setter.
    fileName.computed = true;
    fileName.writable = false;
    fileName.get = [](const Information& r) { return QVariant(static_cast<const BinaryInformation&>(r).FileName()); };
    PropertyInfo required;
    required.name = QStringLiteral("IsExecutableNameRequired");
    required.typeName = QStringLiteral("Boolean");
    required.isPublic = false;
    required.get = [](const Information& r) {
        return QVariant(static_cast<const BinaryInformation&>(r).mIsExecutableNameRequired);
    };
    required.set = [](Information& r, const QVariant& v) {
        static_cast<BinaryInformation&>(r).mIsExecutableNameRequired = v.toBool();
    };
    list << text(QStringLiteral("ExecutableName"), &BinaryInformation::ExecutableName) << fileName
         << text(QStringLiteral("Hash"), &BinaryInformation::Hash) << required
         << text(QStringLiteral("URL"), &BinaryInformation::URL);
    return list;
}

// Reports the first gap in the order hash, URL, executable name; text of only spaces counts as
// missing. The reason is left untouched when nothing is missing.
bool BinaryInformation::IsInvalid(QString& reason)
{
    if (Hash.trimmed().isEmpty()) {
        reason = UpdateTexts::kMissingReason() + QStringLiteral(" Hash");
        return true;
    }
    if (URL.trimmed().isEmpty()) {
        reason = UpdateTexts::kMissingReason() + QStringLiteral(" URL");
        return true;
    }
    if (mIsExecutableNameRequired && ExecutableName.trimmed().isEmpty()) {
        reason = UpdateTexts::kMissingReason() + QStringLiteral(" Executable Name");
        return true;
    }
    return false;
}

// The required flag is not written, so whoever reads the JSON back has to pass it to the
// constructor.
QJsonObject BinaryInformation::ToJSON() const
{
    QJsonObject json{{QStringLiteral("Hash"), Hash}, {QStringLiteral("URL"), URL}};
    if (!ExecutableName.isEmpty())
        json.insert(QStringLiteral("ExecutableName"), ExecutableName);
    return json;
}

QString BinaryInformation::FileName() const
{
    // The name becomes a file in our download folder: nothing of it may lead elsewhere.
    const QString fallback = QStringLiteral("download.zip");
    if (URL.isEmpty())
        return fallback;
    // Splitting comes before decoding, so an encoded slash stays inside the last field and becomes
    // "_" below. A URL ending in "/" gives an empty field and so the fallback.
    const QString last = URL.section(QLatin1Char('/'), -1);
    const QString decoded = QString::fromUtf8(QByteArray::fromPercentEncoding(last.toUtf8()));
    QString name;
    for (const QChar ch : decoded) {
        const bool plain = (ch >= QLatin1Char('a') && ch <= QLatin1Char('z')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
                           || (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || ch == QLatin1Char('.')
                           || ch == QLatin1Char('_') || ch == QLatin1Char('-');
        // For example, "My%20App.zip" decodes to "My App.zip" and becomes "My_App.zip".
        name += plain ? ch : QLatin1Char('_');
    }
    // Removes names such as ".." and hidden-file names: "..%2Fapp.zip" is ".._app.zip" at this
    // point and ends as "_app.zip".
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    // A name of underscores alone, as from a field written wholly in non-Latin letters, says
    // nothing, so the fallback replaces it.
    if (name.isEmpty() || name.count(QLatin1Char('_')) == name.size())
        return fallback;
    return name;
}

} // namespace Updater
