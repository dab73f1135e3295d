#pragma once

#include "common/RuntimeException.h"
#include "ui/preferences/PreferencesSettings.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tavrin {

class Configuration;

// Saving the preferences window, without the window. Plan computes and checks every value first
// and changes nothing; Apply then writes the plan into the client's records in place, un-ignores
// the unticked devices and then folders, posts the whole configuration once and publishes it.
class PreferencesCommit {
public:
    // A value that cannot be saved; Message() is the text for the user.
    class Refused : public RuntimeException {
    public:
        using RuntimeException::RuntimeException;
        QString ClassName() const override { return QStringLiteral("PreferencesCommit.Refused"); }
    };

    bool debugging = false;
    // Only when the listener's host or port was edited: host, ":", port.
    std::optional<QString> guiAddress;
    bool portChanged = false;
    bool useTLS = false;
    std::optional<QString> deviceName;
    bool restartOnWakeup = false;
    qint64 minDiskValue = 0;
    QString minDiskUnit;
    QString defaultFolderPath;
    bool limitBandwidthInLan = false;
    std::optional<qint64> maxRecvKbps;
    std::optional<qint64> maxSendKbps;
    std::optional<QStringList> globalAnnounceServers;
    std::optional<QStringList> listenAddresses;
    bool relaysEnabled = false;
    QStringList unignoredDevices;
    QStringList unignoredFolders;
    // Which of the values above that the window always shows the user changed: only those are
    // written, so one left as loaded keeps what the client holds at the save, which a read while
    // the window was open may have brought from another client.
    struct Edited {
        bool debugging = true;
        bool useTLS = true;
        bool restartOnWakeup = true;
        bool minDisk = true;
        bool defaultFolderPath = true;
        bool limitBandwidthInLan = true;
        bool relaysEnabled = true;
    } edited;

    // Throws Refused when the configuration has not been read yet or a value cannot be saved.
    static PreferencesCommit Plan(const Configuration& config, const PreferencesBaselines& baselines,
                                  const PreferencesFields& fields, bool changed, const QStringList& unignoredDevices,
                                  const QStringList& unignoredFolders);
    // Writes, un-ignores, posts once, publishes once. myID names the device to rename.
    void Apply(Configuration& config, const QString& myID) const;

    // A host the listener may be given: four dotted decimal numbers from 0 to 255, or an IPv6
    // address in brackets.
    static bool ValidListenerHost(const QString& host);

    // User-visible texts.
    static QString kSettingsNotReadLS(const QString& language = {});
    static QString kListenerAddressInvalidLS(const QString& language = {});
    static QString kMinDiskSpaceTooLargeLS(const QString& language = {});
};

} // namespace tavrin
