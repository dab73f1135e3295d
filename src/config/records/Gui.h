#pragma once

#include <QJsonObject>
#include <QString>

namespace tavrin {

// The daemon's REST listener settings. A missing "apiKey" gets a newly generated key, which goes
// back to the daemon with the next post.
class Gui {
public:
    explicit Gui(const QJsonObject& dict);
    virtual ~Gui() = default;

    virtual QJsonObject GetDict() const;
    // The password and the API key are masked: a dump never carries them.
    virtual QString GetText() const;

    // 32 characters drawn without bias from A-Z, a-z, 0-9 by the system's cryptographic source.
    static QString GenerateAPIKey();

    static QString MaskedSecret(const QString& secret);

    bool enabled = false;
    QString address;
    QString user;
    QString password;
    bool useTLS = false;
    QString apiKey;
    bool insecureAdminAccess = false;
    QString theme;
    bool debugging = false;
    bool insecureSkipHostcheck = false;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;
};

} // namespace tavrin
