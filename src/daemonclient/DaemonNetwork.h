#pragma once

#include <QByteArray>
#include <QString>

class QNetworkAccessManager;
class QJsonDocument;
class QJsonObject;

namespace tavrin {

// The body decoding rules that every daemon client applies to the daemon's answers, and the
// network access manager of the update component's clients (daemon requests, which carry the
// key or the token, go through DaemonHttp and its check of each new connection).
class DaemonNetwork {
public:
    // Made on first use, on the GUI thread; goes with the application object (or when a test resets it).
    static QNetworkAccessManager& Manager();
    static void ResetForTests();

    // Strict UTF-8 (no overlong forms, surrogates or truncated sequences), without decoding.
    static bool IsValidUtf8(const QByteArray& bytes);
    // Strict UTF-8: returns false (and leaves text alone) when the bytes are not valid UTF-8.
    static bool DecodeUtf8(const QByteArray& bytes, QString& text);
    // JSON of bytes already known to be UTF-8. Throws tavrin::RuntimeException when not JSON.
    static QJsonDocument ParseJson(const QByteArray& bytes);
    // Strict UTF-8, then JSON. Throws tavrin::RuntimeException for either failure.
    static QJsonDocument ParseBody(const QByteArray& bytes);
    // Strict UTF-8, then JSON: true, with the object, only when the body is a JSON object.
    static bool ReadObject(const QByteArray& bytes, QJsonObject& object);
};

} // namespace tavrin
