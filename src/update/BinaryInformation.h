#pragma once

#include "update/Information.h"

namespace Updater {

// One downloadable archive of a release for one platform: where it is, its MD5 digest and, where
// the platform needs it, the executable's name inside it.
class BinaryInformation : public Information {
    Q_OBJECT
public:
    explicit BinaryInformation(bool requireExecutableName, QObject* parent = nullptr);
    BinaryInformation(bool requireExecutableName, const QJsonObject& data, QObject* parent = nullptr);
    // The clone constructor: a deep copy of another binary entry.
    explicit BinaryInformation(const Information& source);

    QString ExecutableName;
    QString Hash;
    QString URL;

    // The name for the downloaded file: the URL's last "/" field, percent-decoded and reduced to
    // a plain base name (letters, digits, ".", "_", "-"; others become "_"; no leading "."), or
    // "download.zip" when nothing is left.
    QString FileName() const;
    bool IsExecutableNameRequired() const { return mIsExecutableNameRequired; }

    // "Hash", "URL", then "ExecutableName" when it is not empty.
    QJsonObject ToJSON() const;

    QString FullClassName() const override { return QStringLiteral("Vanu.BinaryInformation"); }
    QList<PropertyInfo> Properties() const override;
    InformationPtr CloneRecord() const override;

protected:
    bool IsInvalid(QString& reason) override;

private:
    bool mIsExecutableNameRequired = false;
};

} // namespace Updater
