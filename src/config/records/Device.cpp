/*
 * Converts a device record between the daemon's JSON and its fields, and renders it as readable
 * text. The JSON constructor reads the fields it knows and puts the remaining ones into
 * unmodelled; Entries writes both groups back, so settings this program does not know survive a
 * round trip. GetDict and GetVariantMap are the same Entries template filled into two container
 * types, which keeps their keys identical.
 */
#include "config/records/Device.h"

#include "common/LocalizedConstants.h"
#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

#include <QJsonArray>

namespace tavrin {

// The remaining fields keep their initial values from the class definition.
Device::Device(QString deviceID_, QString name_) : deviceID(std::move(deviceID_)), name(std::move(name_)) {}

Device::Device(const QJsonObject& dict)
{
    deviceID = JsonFields::Text(dict, QStringLiteral("deviceID"), QString());
    name = JsonFields::Text(dict, QStringLiteral("name"), QString());
    // The member is passed as its own fallback, so its initial value is what a missing list falls
    // back to; allowedNetworks is read the same way.
    addresses = JsonFields::TextList(dict, QStringLiteral("addresses"), addresses);
    compression = JsonFields::Text(dict, QStringLiteral("compression"), QString());
    certName = JsonFields::Text(dict, QStringLiteral("certName"), QString());
    introducer = JsonFields::Boolean(dict, QStringLiteral("introducer"), false);
    skipIntroductionRemovals = JsonFields::Boolean(dict, QStringLiteral("skipIntroductionRemovals"), false);
    introducedBy = JsonFields::Text(dict, QStringLiteral("introducedBy"), QString());
    paused = JsonFields::Boolean(dict, QStringLiteral("paused"), false);
    allowedNetworks = JsonFields::TextList(dict, QStringLiteral("allowedNetworks"), allowedNetworks);
    // These names must match the fields read above and written in Entries. A new field has to be
    // added in all three places.
    unmodelled = JsonFields::Others(dict, {QStringLiteral("deviceID"), QStringLiteral("name"), QStringLiteral("addresses"),
                                           QStringLiteral("compression"), QStringLiteral("certName"),
                                           QStringLiteral("introducer"), QStringLiteral("skipIntroductionRemovals"),
                                           QStringLiteral("introducedBy"), QStringLiteral("paused"),
                                           QStringLiteral("allowedNetworks")});
}

template <class Dict>
Dict Device::Entries() const
{
    Dict dict;
    // Goes in first: insert replaces an existing key, so a modelled field written below wins over
    // an unmodelled entry of the same name.
    RecordEntries::Unmodelled(dict, unmodelled);
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("name"), name);
    // Texts is given the same Dict type, so that the nested list suits the container being filled.
    dict.insert(QStringLiteral("addresses"), RecordEntries::Texts<Dict>(addresses));
    dict.insert(QStringLiteral("compression"), compression);
    dict.insert(QStringLiteral("certName"), certName);
    dict.insert(QStringLiteral("introducer"), introducer);
    dict.insert(QStringLiteral("skipIntroductionRemovals"), skipIntroductionRemovals);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    dict.insert(QStringLiteral("paused"), paused);
    dict.insert(QStringLiteral("allowedNetworks"), RecordEntries::Texts<Dict>(allowedNetworks));
    return dict;
}

QJsonObject Device::GetDict() const
{
    return Entries<QJsonObject>();
}

QVariantMap Device::GetVariantMap() const
{
    return Entries<QVariantMap>();
}

QString Device::GetText() const
{
    const QString lineEnd = CR();
    const QString tab = QStringLiteral("\t");
    // Spells booleans as "True" and "False", so a paused device gives "paused: ", a tab and
    // "True".
    auto word = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    QString text;
    text += QStringLiteral("deviceID: ") + tab + deviceID + lineEnd;
    text += QStringLiteral("name: ") + tab + name + lineEnd;
    text += QStringLiteral("addresses: ") + lineEnd;
    // Each address takes a line of its own behind a tab; with no addresses, only the heading line
    // appears.
    for (const QString& address : addresses)
        text += tab + address + lineEnd;
    text += QStringLiteral("compression: ") + tab + compression + lineEnd;
    text += QStringLiteral("certName: ") + tab + certName + lineEnd;
    text += QStringLiteral("introducer: ") + tab + word(introducer) + lineEnd;
    text += QStringLiteral("skipIntroductionRemovals: ") + tab + word(skipIntroductionRemovals) + lineEnd;
    text += QStringLiteral("introducedBy: ") + tab + introducedBy + lineEnd;
    text += QStringLiteral("paused: ") + tab + word(paused) + lineEnd;
    text += QStringLiteral("allowedNetworks: ") + lineEnd;
    for (const QString& network : allowedNetworks)
        text += tab + network + lineEnd;
    // The blank line sets this device apart from whatever text is appended next.
    text += lineEnd;
    return text;
}

} // namespace tavrin
