#pragma once

#include "common/RuntimeException.h"

#include <QString>
#include <QVariantMap>

class QObject;

namespace tavrin {

// Turns a failed daemon request into the error payload that a client publishes in place of a
// reply, {"error": {"number", "message", "reason", "class"}}, and writes one line about it to the
// debug log: "[" + class + "] " + message + ": " + number. The class is the reporter's class name
// as its meta-object gives it (empty for no reporter). A new map on every call.
QVariantMap ParseRuntimeException(const RuntimeException& error, const QObject* reporter);
// The same for a reporter named by its class name.
QVariantMap ParseRuntimeException(const RuntimeException& error, const QString& reporterClass);

} // namespace tavrin
