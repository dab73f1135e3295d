/*
 * Turns the daemon's REST listener settings from JSON into a record and back, and into a readable
 * dump. The constructor reads each known key with its default and sets the remaining members
 * aside; GetDict joins both groups again, so members the record does not know survive the round
 * trip. A key is generated when the dictionary has none, and the dump passes both secrets through
 * the mask while GetDict writes them in full.
 */
#include "config/records/Gui.h"

#include "common/LocalizedConstants.h"
#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

#include <QRandomGenerator>

namespace tavrin {

Gui::Gui(const QJsonObject& dict)
{
    enabled = JsonFields::Boolean(dict, QStringLiteral("enabled"), false);
    // The daemon relies on this default as it is, trailing tab included.
    address = JsonFields::Text(dict, QStringLiteral("address"), QStringLiteral("127.0.0.1:8384\t"));
    user = JsonFields::Text(dict, QStringLiteral("user"), QString());
    password = JsonFields::Text(dict, QStringLiteral("password"), QString());
    useTLS = JsonFields::Boolean(dict, QStringLiteral("useTLS"), false);
    // The presence test, instead of a generated fallback, keeps a new key from being drawn when
    // one is there. A key that is present but null or empty stays empty and is not replaced.
    apiKey = dict.contains(QStringLiteral("apiKey")) ? JsonFields::Text(dict, QStringLiteral("apiKey"), QString())
                                                     : GenerateAPIKey();
    insecureAdminAccess = JsonFields::Boolean(dict, QStringLiteral("insecureAdminAccess"), false);
    theme = JsonFields::Text(dict, QStringLiteral("theme"), QStringLiteral("default"));
    debugging = JsonFields::Boolean(dict, QStringLiteral("debugging"), false);
    insecureSkipHostcheck = JsonFields::Boolean(dict, QStringLiteral("insecureSkipHostcheck"), false);
    // A key read above must also be in this list, or it is kept as unmodelled too.
    unmodelled = JsonFields::Others(dict, {QStringLiteral("enabled"), QStringLiteral("address"), QStringLiteral("user"),
                                           QStringLiteral("password"), QStringLiteral("useTLS"), QStringLiteral("apiKey"),
                                           QStringLiteral("insecureAdminAccess"), QStringLiteral("theme"),
                                           QStringLiteral("debugging"), QStringLiteral("insecureSkipHostcheck")});
}

QString Gui::GenerateAPIKey()
{
    static const QLatin1String alphabet("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    // The length of the alphabet, 26 + 26 + 10. It makes the limit 4294967292, so only the top
    // four of the 2^32 draws are rejected.
    constexpr quint32 size = 62;
    // Draws at or above the largest multiple of 62 are rejected, so every character is equally likely.
    constexpr quint32 limit = quint32((quint64(1) << 32) / size * size);
    QRandomGenerator* source = QRandomGenerator::system();
    QString key;
    key.reserve(32);
    while (key.size() < 32) {
        const quint32 draw = source->generate();
        if (draw >= limit)
            continue;
        // A draw of 63 gives 63 % 62 = 1, the character B.
        key.append(QChar(alphabet[draw % size]));
    }
    return key;
}

QString Gui::MaskedSecret(const QString& secret)
{
    // The mask has a fixed eight characters, so it does not give away the secret's length; an
    // empty result shows that none is set.
    return secret.isEmpty() ? QString() : QStringLiteral("********");
}

QJsonObject Gui::GetDict() const
{
    QJsonObject dict;
    // These go in first, so that a modelled entry inserted later under the same key wins.
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("enabled"), enabled);
    dict.insert(QStringLiteral("address"), address);
    dict.insert(QStringLiteral("user"), user);
    dict.insert(QStringLiteral("password"), password);
    dict.insert(QStringLiteral("useTLS"), useTLS);
    dict.insert(QStringLiteral("apiKey"), apiKey);
    dict.insert(QStringLiteral("insecureAdminAccess"), insecureAdminAccess);
    dict.insert(QStringLiteral("theme"), theme);
    dict.insert(QStringLiteral("debugging"), debugging);
    dict.insert(QStringLiteral("insecureSkipHostcheck"), insecureSkipHostcheck);
    return dict;
}

QString Gui::GetText() const
{
    const QString lineEnd = CR();
    auto word = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    auto line = [&](const char* label, const QString& value) {
        return QLatin1String(label) + QStringLiteral(": \t") + value + lineEnd;
    };
    return line("enabled", word(enabled)) + line("address", address) + line("user", user) +
           line("password", MaskedSecret(password)) + line("useTLS", word(useTLS)) +
           line("apiKey", MaskedSecret(apiKey)) + line("insecureAdminAccess", word(insecureAdminAccess)) +
           line("theme", theme) + line("debugging", word(debugging)) +
           line("insecureSkipHostcheck", word(insecureSkipHostcheck));
}

} // namespace tavrin
