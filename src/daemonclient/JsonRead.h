#pragma once

#include "common/DaemonTime.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace tavrin {

// Strict readers of one member of a daemon answer: a member of the wrong JSON type throws
// tavrin::RuntimeException naming the member, so a bad answer is refused, never half-guessed.
class JsonRead {
public:
    // A whole number that fits 64 bits; a fraction or a number out of range throws too.
    static qint64 Integer(const QJsonObject& object, const QString& key);
    static double Number(const QJsonObject& object, const QString& key);
    static bool Boolean(const QJsonObject& object, const QString& key);
    static QString Text(const QJsonObject& object, const QString& key);
    static QJsonObject Object(const QJsonObject& object, const QString& key);
    static QJsonArray Array(const QJsonObject& object, const QString& key);
    // A daemon time text; one from which no date-time can be read throws too.
    static DaemonTime Date(const QJsonObject& object, const QString& key);
    static DaemonTime Date(const QString& text);
    // Throws the error of a member that is missing or not of the expected type.
    [[noreturn]] static void WrongType(const QString& key, const char* expected);
};

} // namespace tavrin
