#pragma once

#include "common/DaemonTime.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace tavrin {

class JsonAnswer;

// One JSON object of a daemon answer, read member by member with JsonRead's strictness: a
// member of the wrong type throws tavrin::RuntimeException naming it. A poller's answer is parsed
// once with the fast parser and read where it lies; an answer that parser refuses, and every
// QJsonObject, is read through Qt's JSON, with the same outcome.
class AnswerObject {
public:
    // Read through Qt's JSON.
    AnswerObject(const QJsonObject& object); // NOLINT: a QJsonObject reads as it always did

    // The answer's top object. Throws, as the Qt reader would, for a body that is no JSON
    // ("The daemon's answer is not JSON"), and with the message given for one that is no object.
    // The body has been checked as UTF-8.
    static AnswerObject FromBody(const QByteArray& body, const QString& notAnObject);

    bool contains(const QString& key) const;
    // The member names as QJsonObject::keys() gives them: sorted, each once.
    QStringList keys() const;
    bool IsObject(const QString& key) const;

    qint64 Integer(const QString& key) const;
    double Number(const QString& key) const;
    bool Boolean(const QString& key) const;
    QString Text(const QString& key) const;
    DaemonTime Date(const QString& key) const;
    AnswerObject Object(const QString& key) const;
    QVariantMap ObjectAsMap(const QString& key) const;

private:
    AnswerObject() = default;
    struct Fast;

    std::shared_ptr<const Fast> mFast;
    QJsonObject mQt;
};

} // namespace tavrin
