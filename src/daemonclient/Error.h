#pragma once

#include "common/DaemonTime.h"

#include <QString>
#include <QVariantMap>

namespace tavrin {

// One error that the daemon lists.
class Error {
public:
    qint64 level = 0; // never set from the daemon's answer
    QString message;
    DaemonTime when;

    // {"when": DaemonTime (invalid for an error without one), "message": text, "level": 0}
    QVariantMap GetDictionary() const;
    // "when: ", "level: " and "message: " lines.
    QString GetText() const;
};

} // namespace tavrin
