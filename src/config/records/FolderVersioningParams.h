#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavrin {

// The six versioning parameters, held as texts whatever the kind; only the current kind's are
// written back.
class FolderVersioningParams {
public:
    // Without a dictionary every parameter is empty; with one, missing keys take their defaults.
    explicit FolderVersioningParams(const std::optional<QJsonObject>& params = std::nullopt);

    // The parameters that the given kind uses, in their fixed order (empty for an unknown kind),
    // beside the parameters that are not modelled.
    QJsonObject GetDict(const QString& type) const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive.
    QVariantMap GetVariantMap(const QString& type) const;

    // Copies the parameters that the dictionary holds; the others keep their values.
    void CopyFrom(const QJsonObject& params);

    // The parameter keys in their fixed order.
    static const QStringList& Keys();
    // The keys written for a kind (compared without regard to case), in their fixed order.
    static QStringList KeysForType(const QString& type);

    QString Value(const QString& key) const;
    void SetValue(const QString& key, const QString& value);

    QString cleanoutDays;
    QString keep;
    QString cleanInterval;
    QString maxAge;
    QString versionsPath;
    QString command;
    // Parameters other than the six, written back whatever the kind, as they came.
    QJsonObject unmodelled;

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries(const QString& type) const;
};

} // namespace tavrin
