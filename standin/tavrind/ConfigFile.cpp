#include "ConfigFile.h"

#include "common/ConnectionSettings.h"
#include "platform/RegularFile.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>

namespace {

// Keys whose values stay text even when they look like numbers or Booleans.
const QSet<QString>& textKeys()
{
    static const QSet<QString> keys = {
        QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("path"), QStringLiteral("type"),
        QStringLiteral("filesystemType"), QStringLiteral("order"), QStringLiteral("name"),
        QStringLiteral("deviceID"), QStringLiteral("compression"), QStringLiteral("certName"),
        QStringLiteral("introducedBy"), QStringLiteral("address"), QStringLiteral("user"),
        QStringLiteral("password"), QStringLiteral("apiKey"), QStringLiteral("theme"),
        QStringLiteral("localAnnounceMCAddr"), QStringLiteral("urUniqueId"), QStringLiteral("urURL"),
        QStringLiteral("releasesURL"), QStringLiteral("weakHashSelectionMethod"),
        QStringLiteral("defaultFolderPath"), QStringLiteral("unit"), QStringLiteral("versionsPath"),
        QStringLiteral("command"), QStringLiteral("markerName"), QStringLiteral("encryptionPassword"),
        QStringLiteral("fsPath"), QStringLiteral("fsType")};
    return keys;
}

// Child elements that always form a list under the plural key, even when there is one of them.
const QSet<QString>& listElements()
{
    static const QSet<QString> names = {
        QStringLiteral("address"), QStringLiteral("allowedNetwork"), QStringLiteral("listenAddress"),
        QStringLiteral("globalAnnounceServer"), QStringLiteral("alwaysLocalNet"),
        QStringLiteral("unackedNotificationID"), QStringLiteral("stunServer"), QStringLiteral("relayServer"),
        QStringLiteral("featureFlag")};
    return names;
}

QJsonValue typedValue(const QString& key, const QString& text)
{
    if (textKeys().contains(key))
        return text;
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    // Whole numbers keep all 64 bits, as the daemon's own integers do.
    static const QRegularExpression integer(QStringLiteral("^-?\\d{1,19}$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 number = text.toLongLong(&ok);
        if (ok)
            return number;
    }
    static const QRegularExpression real(QStringLiteral("^-?\\d+\\.\\d+$"));
    if (real.match(text).hasMatch())
        return text.toDouble();
    return text;
}

QString valueText(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        // An integer from the posted JSON is written with all its digits.
        const qint64 whole = value.toInteger(0);
        if (whole != 0)
            return QString::number(whole);
        const double d = value.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d)))
            return QString::number(static_cast<qint64>(d));
        return QString::number(d, 'g', 17);
    }
    return value.toString();
}

QString pluralOf(const QString& element)
{
    return element.endsWith(QLatin1String("ss")) ? element + QStringLiteral("es") : element + QLatin1Char('s');
}

// The element name of one entry of a list key: "addresses" -> "address", "stunServers" -> "stunServer".
QString singularOf(const QString& key)
{
    if (key.endsWith(QLatin1String("sses")))
        return key.chopped(2);
    return key.endsWith(QLatin1Char('s')) ? key.chopped(1) : key;
}

// Generic element to JSON: attributes and children become members; repeated or known list
// children become arrays under the plural key; leaf children become typed scalars.
QJsonObject objectFromElement(const XmlNode& node, const QMap<QString, QString>& renames)
{
    QJsonObject object;
    for (const auto& attr : node.attributes) {
        const QString key = renames.value(attr.first, attr.first);
        object.insert(key, typedValue(key, attr.second));
    }
    QMap<QString, int> counts;
    for (const auto& child : node.children)
        ++counts[child.name];
    for (const auto& child : node.children) {
        const bool isList = listElements().contains(child.name) || counts.value(child.name) > 1;
        QJsonValue value;
        if (!child.children.isEmpty())
            value = objectFromElement(child, {});
        else if (!child.attributes.isEmpty() && child.text.isEmpty())
            value = objectFromElement(child, {});
        else
            value = typedValue(renames.value(child.name, child.name), child.text);
        if (isList) {
            const QString key = pluralOf(child.name);
            QJsonArray array = object.value(key).toArray();
            array.append(value);
            object.insert(key, array);
        } else {
            object.insert(renames.value(child.name, child.name), value);
        }
    }
    return object;
}

void appendScalarChild(XmlNode& parent, const QString& name, const QJsonValue& value)
{
    XmlNode child;
    child.name = name;
    if (value.isObject()) {
        const QJsonObject obj = value.toObject();
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (it.value().isArray()) {
                for (const auto& element : it.value().toArray())
                    appendScalarChild(child, singularOf(it.key()),
                                      element);
            } else {
                appendScalarChild(child, it.key(), it.value());
            }
        }
    } else {
        child.text = valueText(value);
    }
    parent.children.append(child);
}

XmlNode folderToXml(const QJsonObject& folder)
{
    XmlNode node;
    node.name = QStringLiteral("folder");
    static const QStringList attrKeys = {QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("path"),
                                         QStringLiteral("type"), QStringLiteral("rescanIntervalS"),
                                         QStringLiteral("ignorePerms"), QStringLiteral("autoNormalize")};
    for (const auto& key : attrKeys)
        if (folder.contains(key))
            node.setAttribute(key, valueText(folder.value(key)));
    for (const auto& device : folder.value(QStringLiteral("devices")).toArray()) {
        XmlNode child;
        child.name = QStringLiteral("device");
        child.setAttribute(QStringLiteral("id"), device.toObject().value(QStringLiteral("deviceID")).toString());
        child.setAttribute(QStringLiteral("introducedBy"),
                           device.toObject().value(QStringLiteral("introducedBy")).toString());
        const QJsonObject share = device.toObject();
        for (auto member = share.begin(); member != share.end(); ++member)
            if (member.key() != QLatin1String("deviceID") && member.key() != QLatin1String("introducedBy"))
                child.setAttribute(member.key(), valueText(member.value()));
        node.children.append(child);
    }
    for (auto it = folder.begin(); it != folder.end(); ++it) {
        const QString& key = it.key();
        if (attrKeys.contains(key) || key == QLatin1String("devices"))
            continue;
        if (key == QLatin1String("minDiskFree")) {
            XmlNode child;
            child.name = key;
            child.setAttribute(QStringLiteral("unit"), it.value().toObject().value(QStringLiteral("unit")).toString());
            child.text = valueText(it.value().toObject().value(QStringLiteral("value")));
            node.children.append(child);
        } else if (key == QLatin1String("versioning")) {
            XmlNode child;
            child.name = key;
            const QJsonObject versioning = it.value().toObject();
            const QString type = versioning.value(QStringLiteral("type")).toString();
            if (!type.isEmpty())
                child.setAttribute(QStringLiteral("type"), type);
            const QJsonObject params = versioning.value(QStringLiteral("params")).toObject();
            for (auto p = params.begin(); p != params.end(); ++p) {
                XmlNode param;
                param.name = QStringLiteral("param");
                param.setAttribute(QStringLiteral("key"), p.key());
                param.setAttribute(QStringLiteral("val"), valueText(p.value()));
                child.children.append(param);
            }
            for (auto v = versioning.begin(); v != versioning.end(); ++v)
                if (v.key() != QLatin1String("type") && v.key() != QLatin1String("params"))
                    appendScalarChild(child, v.key(), v.value());
            node.children.append(child);
        } else if (it.value().isArray()) {
            for (const auto& element : it.value().toArray())
                appendScalarChild(node, singularOf(key), element);
        } else {
            appendScalarChild(node, key, it.value());
        }
    }
    return node;
}

QJsonObject folderFromXml(const XmlNode& node)
{
    QJsonObject folder;
    for (const auto& attr : node.attributes)
        folder.insert(attr.first, typedValue(attr.first, attr.second));
    QJsonArray devices;
    for (const auto& child : node.children) {
        if (child.name == QLatin1String("device")) {
            QJsonObject share{{QStringLiteral("deviceID"), child.attribute(QStringLiteral("id"))},
                              {QStringLiteral("introducedBy"), child.attribute(QStringLiteral("introducedBy"))}};
            for (const auto& attr : child.attributes)
                if (attr.first != QLatin1String("id") && attr.first != QLatin1String("introducedBy"))
                    share.insert(attr.first, typedValue(attr.first, attr.second));
            devices.append(share);
        } else if (child.name == QLatin1String("minDiskFree")) {
            const QString unit = child.hasAttribute(QStringLiteral("unit")) ? child.attribute(QStringLiteral("unit"))
                                                                          : QStringLiteral("%");
            folder.insert(child.name, QJsonObject{{QStringLiteral("unit"), unit},
                                                  {QStringLiteral("value"), child.text.toDouble()}});
        } else if (child.name == QLatin1String("versioning")) {
            QJsonObject params;
            QJsonObject versioning;
            for (const auto& param : child.children) {
                if (param.name == QLatin1String("param"))
                    params.insert(param.attribute(QStringLiteral("key")), param.attribute(QStringLiteral("val")));
                else
                    versioning.insert(param.name, typedValue(param.name, param.text));
            }
            versioning.insert(QStringLiteral("type"), child.attribute(QStringLiteral("type")));
            versioning.insert(QStringLiteral("params"), params);
            folder.insert(child.name, versioning);
        } else if (!child.children.isEmpty()) {
            folder.insert(child.name, objectFromElement(child, {}));
        } else {
            folder.insert(child.name, typedValue(child.name, child.text));
        }
    }
    folder.insert(QStringLiteral("devices"), devices);
    return folder;
}

XmlNode deviceToXml(const QJsonObject& device)
{
    XmlNode node;
    node.name = QStringLiteral("device");
    node.setAttribute(QStringLiteral("id"), device.value(QStringLiteral("deviceID")).toString());
    static const QStringList attrKeys = {QStringLiteral("name"), QStringLiteral("compression"),
                                         QStringLiteral("introducer"), QStringLiteral("skipIntroductionRemovals"),
                                         QStringLiteral("introducedBy")};
    for (const auto& key : attrKeys)
        if (device.contains(key))
            node.setAttribute(key, valueText(device.value(key)));
    for (auto it = device.begin(); it != device.end(); ++it) {
        if (it.key() == QLatin1String("deviceID") || attrKeys.contains(it.key()))
            continue;
        if (it.value().isArray()) {
            for (const auto& element : it.value().toArray())
                appendScalarChild(node, singularOf(it.key()), element);
        } else {
            appendScalarChild(node, it.key(), it.value());
        }
    }
    return node;
}

QJsonObject deviceFromXml(const XmlNode& node)
{
    QJsonObject device = objectFromElement(node, {{QStringLiteral("id"), QStringLiteral("deviceID")}});
    if (!device.contains(QStringLiteral("addresses")))
        device.insert(QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")});
    if (!device.contains(QStringLiteral("allowedNetworks")))
        device.insert(QStringLiteral("allowedNetworks"), QJsonArray{});
    return device;
}

XmlNode guiToXml(const QJsonObject& gui)
{
    XmlNode node;
    node.name = QStringLiteral("gui");
    node.setAttribute(QStringLiteral("enabled"), valueText(gui.value(QStringLiteral("enabled")).toBool(true)));
    node.setAttribute(QStringLiteral("tls"), valueText(gui.value(QStringLiteral("useTLS")).toBool(false)));
    node.setAttribute(QStringLiteral("debugging"), valueText(gui.value(QStringLiteral("debugging")).toBool(false)));
    for (auto it = gui.begin(); it != gui.end(); ++it) {
        const QString& key = it.key();
        if (key == QLatin1String("enabled") || key == QLatin1String("useTLS") || key == QLatin1String("debugging"))
            continue;
        appendScalarChild(node, key == QLatin1String("apiKey") ? QStringLiteral("apikey") : key, it.value());
    }
    return node;
}

QJsonObject guiFromXml(const XmlNode& node)
{
    // The listener's address and key are taken from the file as the application reads them
    // (ConfigFile::load).
    XmlNode rest = node;
    rest.children.removeIf([](const XmlNode& child) {
        return child.name == QLatin1String("address") || child.name == QLatin1String("apikey");
    });
    return objectFromElement(rest, {{QStringLiteral("tls"), QStringLiteral("useTLS")}});
}

XmlNode optionsToXml(const QJsonObject& options)
{
    XmlNode node;
    node.name = QStringLiteral("options");
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it.key() == QLatin1String("minHomeDiskFree")) {
            XmlNode child;
            child.name = it.key();
            child.setAttribute(QStringLiteral("unit"), it.value().toObject().value(QStringLiteral("unit")).toString());
            child.text = valueText(it.value().toObject().value(QStringLiteral("value")));
            node.children.append(child);
        } else if (it.value().isArray()) {
            for (const auto& element : it.value().toArray())
                appendScalarChild(node, singularOf(it.key()), element);
        } else {
            appendScalarChild(node, it.key(), it.value());
        }
    }
    return node;
}

QJsonObject optionsFromXml(const XmlNode& node)
{
    QJsonObject options = objectFromElement(node, {});
    for (const auto& child : node.children) {
        if (child.name == QLatin1String("minHomeDiskFree"))
            options.insert(child.name, QJsonObject{{QStringLiteral("unit"), child.attribute(QStringLiteral("unit"))},
                                                   {QStringLiteral("value"), child.text.toDouble()}});
    }
    // An empty list leaves no element in the file; a daemon knows its lists and gives one back
    // as it was given, empty, rather than dropping it (which would read as a changed option).
    // (An options element with nothing in it is no configuration of options: the defaults follow.)
    const QJsonObject defaults = ConfigFile::DefaultOptions();
    for (auto it = defaults.begin(); it != defaults.end() && !options.isEmpty(); ++it)
        if (it.value().isArray() && !options.contains(it.key()))
            options.insert(it.key(), QJsonArray{});
    return options;
}

// The top-level members the stand-in interprets; any other is kept as a member element.
const QStringList& rootKeys()
{
    static const QStringList keys = {QStringLiteral("version"), QStringLiteral("folders"), QStringLiteral("devices"),
                                     QStringLiteral("gui"), QStringLiteral("options"), QStringLiteral("ignoredDevices"),
                                     QStringLiteral("ignoredFolders")};
    return keys;
}

const QString kMemberElement = QStringLiteral("member");

const QString kIDAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ234567");

QChar checkCharacter(QStringView block)
{
    int sum = 0;
    for (int i = 0; i < block.size(); ++i) {
        const int v = kIDAlphabet.indexOf(block.at(i)) * (i % 2 == 0 ? 1 : 2);
        sum += v / 32 + v % 32;
    }
    return kIDAlphabet.at((32 - sum % 32) % 32);
}

void insertMissing(QJsonObject& object, const QJsonObject& defaults)
{
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        if (!object.contains(it.key()))
            object.insert(it.key(), it.value());
}

QString randomText(const QString& alphabet, int length)
{
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(alphabet.at(QRandomGenerator::global()->bounded(alphabet.size())));
    return out;
}

} // namespace

ConfigFile::ConfigFile(const QString& homePath)
    : mHome(homePath)
{
}

QString ConfigFile::path() const
{
    return QDir(mHome).filePath(QStringLiteral("config.xml"));
}

bool ConfigFile::exists() const
{
    return QFile::exists(path());
}

bool ConfigFile::load(QString* errorText)
{
    // As the application reads its files: a pipe at the name is refused, never waited on.
    const tavrin::platform::RegularFile::Content file = tavrin::platform::RegularFile::Read(path());
    if (!file.Ok()) {
        if (errorText)
            *errorText = file.reason;
        return false;
    }
    XmlNode root;
    if (!XmlNode::parse(file.bytes, &root, errorText))
        return false;
    mPassthrough.clear();
    mJson = FromXml(root, &mPassthrough);
    // The listener by the application's own reader: where the application looks for this daemon
    // and the key it sends are where it listens and the key it takes, whatever the file's form.
    const tavrin::ConfigXmlListener listener = tavrin::ConfigXmlListenerOf(file.bytes);
    QJsonObject gui = mJson.value(QStringLiteral("gui")).toObject();
    if (!listener.address.isEmpty())
        gui.insert(QStringLiteral("address"), listener.address);
    if (!listener.apiKey.isEmpty())
        gui.insert(QStringLiteral("apiKey"), listener.apiKey);
    mJson.insert(QStringLiteral("gui"), gui);
    mJsonText.clear();
    return true;
}

QFileDevice::Permissions ConfigFile::OwnerOnlyPermissions()
{
    // The file holds the API key or the identity: only its owner may read it.
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool ConfigFile::save(QString* errorText)
{
    QDir().mkpath(mHome);
    // Whole or not at all: a full disk must never leave an empty config.xml behind.
    return tavrin::WholeFile::Write(path(), ToXml(mJson, mPassthrough).toXml(), errorText, OwnerOnlyPermissions());
}

QJsonObject ConfigFile::FromXml(const XmlNode& root, QList<XmlNode>* passthrough)
{
    QJsonObject json;
    json.insert(QStringLiteral("version"), root.hasAttribute(QStringLiteral("version"))
                                               ? root.attribute(QStringLiteral("version")).toLongLong()
                                               : 37);
    QJsonArray folders, devices, ignoredDevices, ignoredFolders;
    QJsonObject gui, options, members;
    for (const auto& child : root.children) {
        // By local name and in exact case, as a real daemon reads its file: "Folder" is no folder.
        const QString& name = child.name;
        if (name == QLatin1String("folder"))
            folders.append(folderFromXml(child));
        else if (name == QLatin1String("device"))
            devices.append(deviceFromXml(child));
        else if (name == QLatin1String("gui")) {
            // A second gui element sets again what it holds and leaves the rest of the first.
            const QJsonObject more = guiFromXml(child);
            for (auto it = more.begin(); it != more.end(); ++it)
                gui.insert(it.key(), it.value());
        }
        else if (name == QLatin1String("options"))
            options = optionsFromXml(child);
        else if (name == QLatin1String("ignoredDevice"))
            ignoredDevices.append(child.hasAttribute(QStringLiteral("id")) ? child.attribute(QStringLiteral("id"))
                                                                          : child.text.trimmed());
        else if (name == QLatin1String("ignoredFolder"))
            ignoredFolders.append(child.hasAttribute(QStringLiteral("id")) ? child.attribute(QStringLiteral("id"))
                                                                          : child.text.trimmed());
        else if (child.name == kMemberElement && child.hasAttribute(QStringLiteral("name")))
            members.insert(child.attribute(QStringLiteral("name")),
                           QJsonDocument::fromJson(child.text.toUtf8()).array().at(0));
        else if (passthrough)
            passthrough->append(child);
    }
    json.insert(QStringLiteral("folders"), folders);
    json.insert(QStringLiteral("devices"), devices);
    json.insert(QStringLiteral("gui"), gui);
    json.insert(QStringLiteral("options"), options);
    json.insert(QStringLiteral("ignoredDevices"), ignoredDevices);
    json.insert(QStringLiteral("ignoredFolders"), ignoredFolders);
    for (auto it = members.begin(); it != members.end(); ++it)
        json.insert(it.key(), it.value());
    return json;
}

XmlNode ConfigFile::ToXml(const QJsonObject& json, const QList<XmlNode>& passthrough)
{
    XmlNode root;
    root.name = QStringLiteral("configuration");
    root.setAttribute(QStringLiteral("version"), valueText(json.value(QStringLiteral("version"))));
    for (const auto& folder : json.value(QStringLiteral("folders")).toArray())
        root.children.append(folderToXml(folder.toObject()));
    for (const auto& device : json.value(QStringLiteral("devices")).toArray())
        root.children.append(deviceToXml(device.toObject()));
    root.children.append(guiToXml(json.value(QStringLiteral("gui")).toObject()));
    root.children.append(optionsToXml(json.value(QStringLiteral("options")).toObject()));
    for (const auto& id : json.value(QStringLiteral("ignoredDevices")).toArray()) {
        XmlNode node;
        node.name = QStringLiteral("ignoredDevice");
        node.text = id.isObject() ? id.toObject().value(QStringLiteral("deviceID")).toString() : id.toString();
        root.children.append(node);
    }
    for (const auto& id : json.value(QStringLiteral("ignoredFolders")).toArray()) {
        XmlNode node;
        node.name = QStringLiteral("ignoredFolder");
        node.text = id.isObject() ? id.toObject().value(QStringLiteral("id")).toString() : id.toString();
        root.children.append(node);
    }
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (rootKeys().contains(it.key()))
            continue;
        XmlNode node;
        node.name = kMemberElement;
        node.setAttribute(QStringLiteral("name"), it.key());
        node.text = QString::fromUtf8(QJsonDocument(QJsonArray{it.value()}).toJson(QJsonDocument::Compact));
        root.children.append(node);
    }
    root.children.append(passthrough);
    return root;
}

void ConfigFile::makeDefault(quint16 port, const QString& deviceName)
{
    mMyID = GenerateDeviceID();
    const QJsonObject device{{QStringLiteral("deviceID"), mMyID},
                             {QStringLiteral("name"), deviceName},
                             {QStringLiteral("addresses"), QJsonArray{QStringLiteral("dynamic")}},
                             {QStringLiteral("compression"), QStringLiteral("metadata")},
                             {QStringLiteral("certName"), QString()},
                             {QStringLiteral("introducer"), false},
                             {QStringLiteral("skipIntroductionRemovals"), false},
                             {QStringLiteral("introducedBy"), QString()},
                             {QStringLiteral("paused"), false},
                             {QStringLiteral("allowedNetworks"), QJsonArray{}}};
    const QJsonObject gui{{QStringLiteral("enabled"), true},
                          {QStringLiteral("address"), QStringLiteral("127.0.0.1:%1").arg(port)},
                          {QStringLiteral("user"), QString()},
                          {QStringLiteral("password"), QString()},
                          {QStringLiteral("useTLS"), false},
                          {QStringLiteral("apiKey"), GenerateAPIKey()},
                          {QStringLiteral("insecureAdminAccess"), false},
                          {QStringLiteral("theme"), QStringLiteral("default")},
                          {QStringLiteral("debugging"), false},
                          {QStringLiteral("insecureSkipHostcheck"), false}};
    mJson = QJsonObject{{QStringLiteral("version"), 37},
                        {QStringLiteral("folders"), QJsonArray{}},
                        {QStringLiteral("devices"), QJsonArray{device}},
                        {QStringLiteral("gui"), gui},
                        {QStringLiteral("options"), DefaultOptions()},
                        {QStringLiteral("ignoredDevices"), QJsonArray{}},
                        {QStringLiteral("ignoredFolders"), QJsonArray{}}};
    mJsonText.clear();
    mPassthrough.clear();
}

void ConfigFile::replaceOwnID(const QString& id)
{
    QJsonArray devices = mJson.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        QJsonObject device = devices.at(i).toObject();
        if (device.value(QStringLiteral("deviceID")).toString() == mMyID) {
            device.insert(QStringLiteral("deviceID"), id);
            devices.replace(i, device);
        }
    }
    mJson.insert(QStringLiteral("devices"), devices);
    mJsonText.clear();
    mMyID = id;
}

QString ConfigFile::apiKey() const
{
    return mJson.value(QStringLiteral("gui")).toObject().value(QStringLiteral("apiKey")).toString();
}

quint16 ConfigFile::guiPort() const
{
    // The port as the application reads it from the address.
    tavrin::ConfigXmlListener listener;
    listener.address = mJson.value(QStringLiteral("gui")).toObject().value(QStringLiteral("address")).toString();
    return quint16(listener.Port());
}

void ConfigFile::setGuiPort(quint16 port)
{
    QJsonObject gui = mJson.value(QStringLiteral("gui")).toObject();
    gui.insert(QStringLiteral("address"), QStringLiteral("127.0.0.1:%1").arg(port));
    mJson.insert(QStringLiteral("gui"), gui);
    mJsonText.clear();
}

QByteArray ConfigFile::jsonText() const
{
    if (mJsonText.isEmpty())
        mJsonText = QJsonDocument(mJson).toJson(QJsonDocument::Indented);
    return mJsonText;
}

QString ConfigFile::GenerateDeviceID()
{
    QByteArray bytes(32, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return DeviceIDFromBytes(bytes);
}

QString ConfigFile::DeviceIDFromBytes(const QByteArray& bytes)
{
    // 256 bits in 52 characters of 5 bits: the last one holds one bit and four zero bits.
    QString data;
    for (int start = 0; start < 260; start += 5) {
        int value = 0;
        for (int bit = start; bit < start + 5; ++bit)
            value = (value << 1) | (bit < 256 ? (uchar(bytes.at(bit / 8)) >> (7 - bit % 8)) & 1 : 0);
        data += kIDAlphabet.at(value);
    }
    QString plain;
    for (int block = 0; block < 4; ++block) {
        const QString part = data.mid(block * 13, 13);
        plain += part + checkCharacter(part);
    }
    QStringList groups;
    for (int i = 0; i < 8; ++i)
        groups << plain.mid(i * 7, 7);
    return groups.join(QLatin1Char('-'));
}

QString ConfigFile::CanonicalDeviceID(const QString& id)
{
    if (!IsValidDeviceID(id))
        return id;
    QString plain = id;
    plain.remove(QLatin1Char('-'));
    QByteArray bytes(32, '\0');
    int bit = 0;
    for (int i = 0; i < 56; ++i) {
        if (i % 14 == 13)
            continue;
        const int value = kIDAlphabet.indexOf(plain.at(i));
        for (int b = 4; b >= 0; --b, ++bit)
            if (bit < 256 && ((value >> b) & 1))
                bytes[bit / 8] = char(bytes.at(bit / 8) | (0x80 >> (bit % 8)));
    }
    return DeviceIDFromBytes(bytes);
}

bool ConfigFile::CanonicalizeDeviceIDs(QJsonObject& json)
{
    bool changed = false;
    auto canonical = [&changed](QJsonObject& object, const QString& key) {
        const QString id = object.value(key).toString();
        const QString fixed = CanonicalDeviceID(id);
        if (fixed != id) {
            object.insert(key, fixed);
            changed = true;
        }
    };
    QJsonArray devices = json.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        QJsonObject device = devices.at(i).toObject();
        canonical(device, QStringLiteral("deviceID"));
        canonical(device, QStringLiteral("introducedBy"));
        devices.replace(i, device);
    }
    QJsonArray folders = json.value(QStringLiteral("folders")).toArray();
    for (int f = 0; f < folders.size(); ++f) {
        QJsonObject folder = folders.at(f).toObject();
        QJsonArray shares = folder.value(QStringLiteral("devices")).toArray();
        for (int i = 0; i < shares.size(); ++i) {
            QJsonObject share = shares.at(i).toObject();
            canonical(share, QStringLiteral("deviceID"));
            canonical(share, QStringLiteral("introducedBy"));
            shares.replace(i, share);
        }
        if (json.value(QStringLiteral("folders")).toArray().at(f).toObject().contains(QStringLiteral("devices")))
            folder.insert(QStringLiteral("devices"), shares);
        folders.replace(f, folder);
    }
    QJsonArray ignored = json.value(QStringLiteral("ignoredDevices")).toArray();
    for (int i = 0; i < ignored.size(); ++i) {
        if (ignored.at(i).isString()) {
            const QString fixed = CanonicalDeviceID(ignored.at(i).toString());
            changed = changed || fixed != ignored.at(i).toString();
            ignored.replace(i, fixed);
        } else if (ignored.at(i).isObject()) {
            QJsonObject entry = ignored.at(i).toObject();
            canonical(entry, QStringLiteral("deviceID"));
            ignored.replace(i, entry);
        }
    }
    if (!changed)
        return false;
    json.insert(QStringLiteral("devices"), devices);
    json.insert(QStringLiteral("folders"), folders);
    if (json.contains(QStringLiteral("ignoredDevices")))
        json.insert(QStringLiteral("ignoredDevices"), ignored);
    return true;
}

bool ConfigFile::IsValidDeviceID(const QString& id)
{
    if (id.size() != 63)
        return false;
    QString plain;
    for (int i = 0; i < 63; ++i) {
        if (i % 8 == 7) {
            if (id.at(i) != QLatin1Char('-'))
                return false;
        } else if (!kIDAlphabet.contains(id.at(i))) {
            return false;
        } else {
            plain += id.at(i);
        }
    }
    for (int block = 0; block < 4; ++block)
        if (checkCharacter(QStringView(plain).mid(block * 14, 13)) != plain.at(block * 14 + 13))
            return false;
    return true;
}

QString ConfigFile::FirstInvalidDeviceID(const QJsonObject& json)
{
    for (const auto& device : json.value(QStringLiteral("devices")).toArray()) {
        const QString id = device.toObject().value(QStringLiteral("deviceID")).toString();
        if (!IsValidDeviceID(id))
            return id.isEmpty() ? QStringLiteral("(empty)") : id;
    }
    for (const auto& folder : json.value(QStringLiteral("folders")).toArray()) {
        for (const auto& share : folder.toObject().value(QStringLiteral("devices")).toArray()) {
            const QString id = share.toObject().value(QStringLiteral("deviceID")).toString();
            if (!IsValidDeviceID(id))
                return id.isEmpty() ? QStringLiteral("(empty)") : id;
        }
    }
    return {};
}

void ConfigFile::FillDefaults(QJsonObject& json)
{
    insertMissing(json, QJsonObject{
        {QStringLiteral("remoteIgnoredDevices"), QJsonArray{}},
        {QStringLiteral("defaults"), QJsonObject{
            {QStringLiteral("folder"), QJsonObject{{QStringLiteral("fsWatcherEnabled"), true},
                                                   {QStringLiteral("fsWatcherDelayS"), 10}}},
            {QStringLiteral("device"), QJsonObject{{QStringLiteral("autoAcceptFolders"), false}}}}}});
    QJsonArray folders = json.value(QStringLiteral("folders")).toArray();
    for (int i = 0; i < folders.size(); ++i) {
        QJsonObject folder = folders.at(i).toObject();
        insertMissing(folder, QJsonObject{{QStringLiteral("fsWatcherEnabled"), true},
                                          {QStringLiteral("fsWatcherDelayS"), 10},
                                          {QStringLiteral("markerName"), QStringLiteral(".tqfolder")},
                                          {QStringLiteral("caseSensitiveFS"), false}});
        QJsonArray shares = folder.value(QStringLiteral("devices")).toArray();
        for (int s = 0; s < shares.size(); ++s) {
            QJsonObject share = shares.at(s).toObject();
            insertMissing(share, QJsonObject{{QStringLiteral("encryptionPassword"), QString()}});
            shares.replace(s, share);
        }
        folder.insert(QStringLiteral("devices"), shares);
        QJsonObject versioning = folder.value(QStringLiteral("versioning")).toObject();
        insertMissing(versioning, QJsonObject{{QStringLiteral("type"), QString()},
                                              {QStringLiteral("params"), QJsonObject{}},
                                              {QStringLiteral("cleanupIntervalS"), 3600},
                                              {QStringLiteral("fsPath"), QString()},
                                              {QStringLiteral("fsType"), QStringLiteral("basic")}});
        folder.insert(QStringLiteral("versioning"), versioning);
        folders.replace(i, folder);
    }
    json.insert(QStringLiteral("folders"), folders);
    QJsonArray devices = json.value(QStringLiteral("devices")).toArray();
    for (int i = 0; i < devices.size(); ++i) {
        QJsonObject device = devices.at(i).toObject();
        insertMissing(device, QJsonObject{{QStringLiteral("maxSendKbps"), 0},
                                          {QStringLiteral("maxRecvKbps"), 0},
                                          {QStringLiteral("autoAcceptFolders"), false},
                                          {QStringLiteral("untrusted"), false}});
        devices.replace(i, device);
    }
    json.insert(QStringLiteral("devices"), devices);
    QJsonObject gui = json.value(QStringLiteral("gui")).toObject();
    // A daemon serves every member of its listener's settings, also those a hand-written file
    // leaves out: a client that posts them back changes nothing and causes no restart.
    insertMissing(gui, QJsonObject{{QStringLiteral("sendBasicAuthPrompt"), false},
                                   {QStringLiteral("enabled"), true},
                                   {QStringLiteral("useTLS"), false},
                                   {QStringLiteral("user"), QString()},
                                   {QStringLiteral("password"), QString()},
                                   {QStringLiteral("theme"), QStringLiteral("default")},
                                   {QStringLiteral("insecureAdminAccess"), false},
                                   {QStringLiteral("debugging"), false},
                                   {QStringLiteral("insecureSkipHostcheck"), false}});
    json.insert(QStringLiteral("gui"), gui);
    QJsonObject options = json.value(QStringLiteral("options")).toObject();
    insertMissing(options, QJsonObject{{QStringLiteral("maxFolderConcurrency"), 0},
                                       {QStringLiteral("announceLANAddresses"), true},
                                       {QStringLiteral("crashReportingEnabled"), true}});
    json.insert(QStringLiteral("options"), options);
}

QString ConfigFile::GenerateAPIKey()
{
    return randomText(QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"), 32);
}

QJsonObject ConfigFile::DefaultOptions()
{
    return QJsonObject{
        {QStringLiteral("listenAddresses"), QJsonArray{QStringLiteral("default")}},
        {QStringLiteral("globalAnnounceServers"), QJsonArray{QStringLiteral("default")}},
        {QStringLiteral("globalAnnounceEnabled"), true},
        {QStringLiteral("localAnnounceEnabled"), true},
        {QStringLiteral("localAnnouncePort"), 21027},
        {QStringLiteral("localAnnounceMCAddr"), QString()},
        {QStringLiteral("maxSendKbps"), 0},
        {QStringLiteral("maxRecvKbps"), 0},
        {QStringLiteral("reconnectionIntervalS"), 60},
        {QStringLiteral("relaysEnabled"), true},
        {QStringLiteral("relayReconnectIntervalM"), 10},
        {QStringLiteral("startBrowser"), false},
        {QStringLiteral("natEnabled"), true},
        {QStringLiteral("natLeaseMinutes"), 60},
        {QStringLiteral("natRenewalMinutes"), 30},
        {QStringLiteral("natTimeoutSeconds"), 10},
        {QStringLiteral("urAccepted"), -1},
        {QStringLiteral("urUniqueId"), QString()},
        {QStringLiteral("urURL"), QString()},
        {QStringLiteral("urPostInsecurely"), false},
        {QStringLiteral("urInitialDelayS"), 1800},
        {QStringLiteral("restartOnWakeup"), true},
        {QStringLiteral("autoUpgradeIntervalH"), 12},
        {QStringLiteral("upgradeToPreReleases"), false},
        {QStringLiteral("keepTemporariesH"), 24},
        {QStringLiteral("cacheIgnoredFiles"), false},
        {QStringLiteral("progressUpdateIntervalS"), 5},
        {QStringLiteral("limitBandwidthInLan"), false},
        {QStringLiteral("minHomeDiskFree"), QJsonObject{{QStringLiteral("unit"), QStringLiteral("%")},
                                                        {QStringLiteral("value"), 1}}},
        {QStringLiteral("releasesURL"), QString()},
        {QStringLiteral("alwaysLocalNets"), QJsonArray{}},
        {QStringLiteral("overwriteRemoteDeviceNamesOnConnect"), false},
        {QStringLiteral("tempIndexMinBlocks"), 10},
        {QStringLiteral("unackedNotificationIDs"), QJsonArray{}},
        {QStringLiteral("trafficClass"), 0},
        {QStringLiteral("weakHashSelectionMethod"), QStringLiteral("auto")},
        {QStringLiteral("stunServers"), QJsonArray{QStringLiteral("default")}},
        {QStringLiteral("stunKeepaliveSeconds"), 24},
        {QStringLiteral("defaultKCPEnabled"), false},
        {QStringLiteral("kcpNoDelay"), false},
        {QStringLiteral("kcpUpdateIntervalMs"), 25},
        {QStringLiteral("kcpFastResend"), false},
        {QStringLiteral("kcpCongestionControl"), true},
        {QStringLiteral("kcpSendWindowSize"), 128},
        {QStringLiteral("kcpReceiveWindowSize"), 128},
        {QStringLiteral("defaultFolderPath"), QStringLiteral("~")}};
}
