#include "config/records/Device.h"

#include "common/LocalizedConstants.h"
#include "config/records/JsonFields.h"

#include <QJsonArray>

namespace tavrin {

namespace {

// A list of texts as a JSON array of texts turns out in a dictionary.
QVariantList TextVariants(const QStringList& texts)
{
    QVariantList list;
    list.reserve(texts.size());
    for (const QString& text : texts)
        list.append(text);
    return list;
}

} // namespace

Device::Device(QString deviceID_, QString name_) : deviceID(std::move(deviceID_)), name(std::move(name_)) {}

Device::Device(const QJsonObject& dict)
{
    deviceID = JsonFields::Text(dict, QStringLiteral("deviceID"), QString());
    name = JsonFields::Text(dict, QStringLiteral("name"), QString());
    addresses = JsonFields::TextList(dict, QStringLiteral("addresses"), addresses);
    compression = JsonFields::Text(dict, QStringLiteral("compression"), QString());
    certName = JsonFields::Text(dict, QStringLiteral("certName"), QString());
    introducer = JsonFields::Boolean(dict, QStringLiteral("introducer"), false);
    skipIntroductionRemovals = JsonFields::Boolean(dict, QStringLiteral("skipIntroductionRemovals"), false);
    introducedBy = JsonFields::Text(dict, QStringLiteral("introducedBy"), QString());
    paused = JsonFields::Boolean(dict, QStringLiteral("paused"), false);
    allowedNetworks = JsonFields::TextList(dict, QStringLiteral("allowedNetworks"), allowedNetworks);
}

QJsonObject Device::GetDict() const
{
    QJsonObject dict;
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("name"), name);
    dict.insert(QStringLiteral("addresses"), QJsonArray::fromStringList(addresses));
    dict.insert(QStringLiteral("compression"), compression);
    dict.insert(QStringLiteral("certName"), certName);
    dict.insert(QStringLiteral("introducer"), introducer);
    dict.insert(QStringLiteral("skipIntroductionRemovals"), skipIntroductionRemovals);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    dict.insert(QStringLiteral("paused"), paused);
    dict.insert(QStringLiteral("allowedNetworks"), QJsonArray::fromStringList(allowedNetworks));
    return dict;
}

QVariantMap Device::GetVariantMap() const
{
    QVariantMap dict;
    dict.insert(QStringLiteral("deviceID"), deviceID);
    dict.insert(QStringLiteral("name"), name);
    dict.insert(QStringLiteral("addresses"), TextVariants(addresses));
    dict.insert(QStringLiteral("compression"), compression);
    dict.insert(QStringLiteral("certName"), certName);
    dict.insert(QStringLiteral("introducer"), introducer);
    dict.insert(QStringLiteral("skipIntroductionRemovals"), skipIntroductionRemovals);
    dict.insert(QStringLiteral("introducedBy"), introducedBy);
    dict.insert(QStringLiteral("paused"), paused);
    dict.insert(QStringLiteral("allowedNetworks"), TextVariants(allowedNetworks));
    return dict;
}

QString Device::GetText() const
{
    const QString lineEnd = CR();
    const QString tab = QStringLiteral("\t");
    auto word = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    QString text;
    text += QStringLiteral("deviceID: ") + tab + deviceID + lineEnd;
    text += QStringLiteral("name: ") + tab + name + lineEnd;
    text += QStringLiteral("addresses: ") + lineEnd;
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
    text += lineEnd;
    return text;
}

} // namespace tavrin
