#pragma once

#include "config/records/FolderVersioningParams.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tavrin {

// A folder's versioning: the kind ("trashcan", "simple", "staggered", "external" or empty) and its
// parameters.
class FolderVersioning {
public:
    explicit FolderVersioning(QString type = QString(), const std::optional<QJsonObject>& params = std::nullopt);

    QJsonObject GetDict() const;
    // The same entries as GetDict, as the dictionary the configuration's observers receive.
    QVariantMap GetVariantMap() const;
    // One line per parameter written for the kind, each ending with the line end.
    QString GetText() const;
    void SetParams(const QJsonObject& params);

    // Reads a "versioning" object: "type" over the empty kind, and "params" (defaults for the
    // keys it lacks) over six empty parameters; a null "params" leaves them empty.
    static FolderVersioning FromObject(const QJsonObject& object);

    QString type;
    FolderVersioningParams params;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;

private:
    // The entries of GetDict and GetVariantMap, written once for both forms.
    template <class Dict> Dict Entries() const;
};

} // namespace tavrin
