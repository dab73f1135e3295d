#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>

namespace tavrin {

// One error that the daemon lists.
class Error {
public:
    qint64 level = 0; // never set from the daemon's answer
    QString message;
    QDateTime when;

    // {"when": date-time, "message": text, "level": 0}
    QVariantMap GetDictionary() const;
    // "when: ", "level: " and "message: " lines.
    QString GetText() const;
};

} // namespace tavrin
