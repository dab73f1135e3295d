#pragma once

#include <QFileDevice>

#include "XmlNode.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The daemon's config.xml and its JSON form, the configuration served on /rest/system/config.
// Elements we do not interpret at the root are carried through unchanged.
class ConfigFile {
public:
    explicit ConfigFile(const QString& homePath);

    QString path() const;
    bool exists() const;

    // Reads the file. False with errorText set when it cannot be read or parsed; the JSON form
    // is left as it was.
    bool load(QString* errorText);
    // Writes the JSON form back to the file atomically. False with errorText when it cannot.
    bool save(QString* errorText);

    // A fresh configuration: GUI listener on 127.0.0.1:port, a new API key, this device only.
    void makeDefault(quint16 port, const QString& deviceName);

    QJsonObject json() const { return mJson; }
    void setJson(const QJsonObject& json)
    {
        mJson = json;
        mJsonText.clear();
    }
    // The JSON form as served, indented. Serialising a large configuration on every GET made the
    // answer slow, so the text is kept until the configuration changes.
    QByteArray jsonText() const;

    QString apiKey() const;
    QString myID() const { return mMyID; }
    void setMyID(const QString& id) { mMyID = id; }
    // Gives this device's entry of a fresh configuration an identity kept from before.
    void replaceOwnID(const QString& id);
    // Port of the GUI address, 0 when it has none.
    quint16 guiPort() const;
    void setGuiPort(quint16 port);

    // A new device ID: 32 random bytes (as a certificate's digest would be) in base32 with its
    // four check characters.
    static QString GenerateDeviceID();
    // Readable and writable by its owner alone, for files that hold keys or identities.
    static QFileDevice::Permissions OwnerOnlyPermissions();
    // The device ID of 32 bytes.
    static QString DeviceIDFromBytes(const QByteArray& bytes);
    // The only form of an ID this daemon keeps: its bytes encoded again. A text that is not a
    // valid ID comes back unchanged.
    static QString CanonicalDeviceID(const QString& id);
    // Rewrites every device ID of the configuration (devices, folder shares, ignored devices) in
    // canonical form; true when one changed.
    static bool CanonicalizeDeviceIDs(QJsonObject& json);
    // 56 characters of A-Z, 2-7 in eight groups of seven; each block of 14 ends with the check
    // character of its 13 others.
    static bool IsValidDeviceID(const QString& id);
    // The first device ID of the configuration's devices and folder shares that is not valid;
    // empty when all are.
    static QString FirstInvalidDeviceID(const QJsonObject& json);
    // Members a real daemon carries that the application's records do not know, given their
    // defaults where they are missing, at every level.
    static void FillDefaults(QJsonObject& json);
    static QString GenerateAPIKey();
    static QJsonObject DefaultOptions();

    static QJsonObject FromXml(const XmlNode& root, QList<XmlNode>* passthrough);
    static XmlNode ToXml(const QJsonObject& json, const QList<XmlNode>& passthrough);

private:
    QString mHome;
    QJsonObject mJson;
    mutable QByteArray mJsonText; // empty: not made since the last change
    QString mMyID;
    QList<XmlNode> mPassthrough;
};
