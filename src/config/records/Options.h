#pragma once

#include "config/records/MinDiskFree.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace tavrin {

// The daemon's 46 global options under their own key names. Missing keys take built-in defaults;
// everything is written back in one fixed order.
class Options {
public:
    explicit Options(const QJsonObject& dict);
    virtual ~Options() = default;

    virtual QJsonObject GetDict() const;
    virtual QString GetText() const;

    // Built-in defaults of the maker's services.
    static QString DefaultRelayAddress();
    static QString DefaultGlobalAnnounceServer();
    static QString DefaultUsageReportURL();
    static QString DefaultReleasesURL();

    QStringList listenAddresses;
    QStringList globalAnnounceServers;
    bool globalAnnounceEnabled = false;
    bool localAnnounceEnabled = false;
    qint64 localAnnouncePort = 0;
    QString localAnnounceMCAddr;
    qint64 maxSendKbps = 0;
    qint64 maxRecvKbps = 0;
    qint64 reconnectionIntervalS = 0;
    bool relaysEnabled = false;
    qint64 relayReconnectIntervalM = 0;
    bool startBrowser = false;
    bool natEnabled = false;
    qint64 natLeaseMinutes = 0;
    qint64 natRenewalMinutes = 0;
    qint64 natTimeoutSeconds = 0;
    qint64 urAccepted = 0;
    QString urUniqueID;
    QString urURL;
    bool urPostInsecurely = false;
    qint64 urInitialDelayS = 0;
    bool restartOnWakeup = false;
    qint64 autoUpgradeIntervalH = 0;
    bool upgradeToPreReleases = false;
    qint64 keepTemporariesH = 0;
    bool cacheIgnoredFiles = false;
    qint64 progressUpdateIntervalS = 0;
    bool limitBandwidthInLan = false;
    std::optional<MinDiskFree> minHomeDiskFree;
    QString releasesURL;
    QStringList alwaysLocalNets;
    bool overwriteRemoteDeviceNamesOnConnect = false;
    qint64 tempIndexMinBlocks = 0;
    QStringList unackedNotificationIDs;
    qint64 trafficClass = 0;
    QString weakHashSelectionMethod;
    QStringList stunServers;
    qint64 stunKeepaliveSeconds = 0;
    bool defaultKCPEnabled = false;
    bool kcpNoDelay = false;
    qint64 kcpUpdateIntervalMs = 0;
    bool kcpFastResend = false;
    bool kcpCongestionControl = false;
    qint64 kcpSendWindowSize = 0;
    qint64 kcpReceiveWindowSize = 0;
    QString defaultFolderPath;
    // Members of the daemon's JSON that this record does not model, written back as they came.
    QJsonObject unmodelled;
};

} // namespace tavrin
