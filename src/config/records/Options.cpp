/*
 * Carries the daemon's general options between its JSON and a record of typed fields. The
 * constructor reads each key with its own default and keeps the members it does not know, GetDict
 * writes both groups back, and GetText lists the known fields for people to read. The three walk
 * the same set of fields, so a new option needs a read and an entry among the known keys in the
 * constructor, an insert in GetDict and a line in GetText. The free-space threshold is a nested
 * record that both writers require.
 */
#include "config/records/Options.h"

#include "common/LocalizedConstants.h"
#include "common/NilObjectException.h"
#include "config/records/JsonFields.h"
#include "config/records/RecordEntries.h"

#include <QJsonArray>

namespace tavrin {

// The listen address used when the dictionary has neither listenAddresses nor relayServers. The
// two literals make one address; the second is the value of its id parameter.
QString Options::DefaultRelayAddress()
{
    return QStringLiteral("relay://relays.tavrin.example:443/?id=") +
           QStringLiteral("K7QF2ZD-M4X9TRA-P3LWN8E-Y6VBC5H-J2RUQ7S-G9DXK4N-T5MZA8F-W3YHE6P");
}

// Becomes the only entry of globalAnnounceServers when that key is absent; a null or empty list
// there stays empty.
QString Options::DefaultGlobalAnnounceServer()
{
    return QStringLiteral("discovery.tavrin.example");
}

QString Options::DefaultUsageReportURL()
{
    // The quotes are part of the value the daemon has always been given.
    return QStringLiteral("\"https://data.tavrin.example/morvane/newdata\"");
}

// Plain text without quotes of its own, unlike the usage report address above.
QString Options::DefaultReleasesURL()
{
    return QStringLiteral("https://upgrades.tavrin.example/morvane/meta.json");
}

// Each reader raises on a value of the wrong kind, so one bad entry stops the construction and no
// half-read record comes about. An empty dictionary gives a record made of defaults alone. The
// fallbacks apply to absent keys only: a null gives the field's empty value, so "natEnabled": null
// reads as false although the default is true.
Options::Options(const QJsonObject& dict)
{
    // The first of the two keys that is present wins, whatever it holds: with both, relayServers
    // is ignored, and an empty or null listenAddresses leaves the list empty instead of bringing
    // in the default. The {} fallbacks are never used, since the presence of the key has just been
    // tested.
    if (dict.contains(QStringLiteral("listenAddresses")))
        listenAddresses = JsonFields::TextList(dict, QStringLiteral("listenAddresses"), {});
    else if (dict.contains(QStringLiteral("relayServers")))
        listenAddresses = JsonFields::TextList(dict, QStringLiteral("relayServers"), {});
    else
        listenAddresses = QStringList{DefaultRelayAddress()};
    globalAnnounceServers = JsonFields::TextList(dict, QStringLiteral("globalAnnounceServers"), QStringList{DefaultGlobalAnnounceServer()});
    globalAnnounceEnabled = JsonFields::Boolean(dict, QStringLiteral("globalAnnounceEnabled"), true);
    localAnnounceEnabled = JsonFields::Boolean(dict, QStringLiteral("localAnnounceEnabled"), true);
    // Integer takes whole numbers only and checks no range: 21027.5 and the text "21027" raise a
    // mismatch, while -1 is accepted.
    localAnnouncePort = JsonFields::Integer(dict, QStringLiteral("localAnnouncePort"), 21027);
    localAnnounceMCAddr = JsonFields::Text(dict, QStringLiteral("localAnnounceMCAddr"), QString());
    maxSendKbps = JsonFields::Integer(dict, QStringLiteral("maxSendKbps"), 0);
    maxRecvKbps = JsonFields::Integer(dict, QStringLiteral("maxRecvKbps"), 0);
    reconnectionIntervalS = JsonFields::Integer(dict, QStringLiteral("reconnectionIntervalS"), 60);
    relaysEnabled = JsonFields::Boolean(dict, QStringLiteral("relaysEnabled"), true);
    relayReconnectIntervalM = JsonFields::Integer(dict, QStringLiteral("relayReconnectIntervalM"), 10);
    startBrowser = JsonFields::Boolean(dict, QStringLiteral("startBrowser"), false);
    natEnabled = JsonFields::Boolean(dict, QStringLiteral("natEnabled"), true);
    natLeaseMinutes = JsonFields::Integer(dict, QStringLiteral("natLeaseMinutes"), 60);
    natRenewalMinutes = JsonFields::Integer(dict, QStringLiteral("natRenewalMinutes"), 30);
    natTimeoutSeconds = JsonFields::Integer(dict, QStringLiteral("natTimeoutSeconds"), 10);
    // The default -1 is distinct from the 0 that a null or a stored zero gives.
    urAccepted = JsonFields::Integer(dict, QStringLiteral("urAccepted"), -1);
    // The JSON key ends in Id and the member in ID. Keys are compared with regard to case, so the
    // spelling here, among the known keys and in GetDict has to agree.
    urUniqueID = JsonFields::Text(dict, QStringLiteral("urUniqueId"), QString());
    // An absent key brings the quoted default; a present text is taken as it is, with nothing
    // added or removed.
    urURL = JsonFields::Text(dict, QStringLiteral("urURL"), DefaultUsageReportURL());
    urPostInsecurely = JsonFields::Boolean(dict, QStringLiteral("urPostInsecurely"), false);
    urInitialDelayS = JsonFields::Integer(dict, QStringLiteral("urInitialDelayS"), 1800);
    restartOnWakeup = JsonFields::Boolean(dict, QStringLiteral("restartOnWakeup"), true);
    autoUpgradeIntervalH = JsonFields::Integer(dict, QStringLiteral("autoUpgradeIntervalH"), 12);
    upgradeToPreReleases = JsonFields::Boolean(dict, QStringLiteral("upgradeToPreReleases"), false);
    keepTemporariesH = JsonFields::Integer(dict, QStringLiteral("keepTemporariesH"), 24);
    cacheIgnoredFiles = JsonFields::Boolean(dict, QStringLiteral("cacheIgnoredFiles"), false);
    progressUpdateIntervalS = JsonFields::Integer(dict, QStringLiteral("progressUpdateIntervalS"), 5);
    limitBandwidthInLan = JsonFields::Boolean(dict, QStringLiteral("limitBandwidthInLan"), false);
    // The key is tested first because Object has no fallback and raises NilObjectException on a
    // missing value. So only an absent key gives this default threshold; a null stops the
    // construction. An object holding only "value": 5 gives "%" and 5.
    minHomeDiskFree = dict.contains(QStringLiteral("minHomeDiskFree"))
                          ? MinDiskFree::FromObject(JsonFields::Object(dict, QStringLiteral("minHomeDiskFree")))
                          : MinDiskFree(QStringLiteral("%"), 1);
    releasesURL = JsonFields::Text(dict, QStringLiteral("releasesURL"), DefaultReleasesURL());
    alwaysLocalNets = JsonFields::TextList(dict, QStringLiteral("alwaysLocalNets"), QStringList());
    overwriteRemoteDeviceNamesOnConnect = JsonFields::Boolean(dict, QStringLiteral("overwriteRemoteDeviceNamesOnConnect"), false);
    tempIndexMinBlocks = JsonFields::Integer(dict, QStringLiteral("tempIndexMinBlocks"), 10);
    unackedNotificationIDs = JsonFields::TextList(dict, QStringLiteral("unackedNotificationIDs"), QStringList());
    trafficClass = JsonFields::Integer(dict, QStringLiteral("trafficClass"), 0);
    weakHashSelectionMethod = JsonFields::Text(dict, QStringLiteral("weakHashSelectionMethod"), QStringLiteral("auto"));
    // An absent key gives the single entry "default", a null gives no entries.
    stunServers = JsonFields::TextList(dict, QStringLiteral("stunServers"), QStringList{QStringLiteral("default")});
    stunKeepaliveSeconds = JsonFields::Integer(dict, QStringLiteral("stunKeepaliveSeconds"), 24);
    defaultKCPEnabled = JsonFields::Boolean(dict, QStringLiteral("defaultKCPEnabled"), false);
    kcpNoDelay = JsonFields::Boolean(dict, QStringLiteral("kcpNoDelay"), false);
    kcpUpdateIntervalMs = JsonFields::Integer(dict, QStringLiteral("kcpUpdateIntervalMs"), 25);
    kcpFastResend = JsonFields::Boolean(dict, QStringLiteral("kcpFastResend"), false);
    kcpCongestionControl = JsonFields::Boolean(dict, QStringLiteral("kcpCongestionControl"), true);
    kcpSendWindowSize = JsonFields::Integer(dict, QStringLiteral("kcpSendWindowSize"), 128);
    kcpReceiveWindowSize = JsonFields::Integer(dict, QStringLiteral("kcpReceiveWindowSize"), 128);
    // The tilde is stored as a character and not expanded here.
    defaultFolderPath = JsonFields::Text(dict, QStringLiteral("defaultFolderPath"), QStringLiteral("~"));
    // "relayServers" is read into listenAddresses above and is not written back.
    static const QStringList known{
        QStringLiteral("listenAddresses"),
        QStringLiteral("globalAnnounceServers"),
        QStringLiteral("globalAnnounceEnabled"),
        QStringLiteral("localAnnounceEnabled"),
        QStringLiteral("localAnnouncePort"),
        QStringLiteral("localAnnounceMCAddr"),
        QStringLiteral("maxSendKbps"),
        QStringLiteral("maxRecvKbps"),
        QStringLiteral("reconnectionIntervalS"),
        QStringLiteral("relaysEnabled"),
        QStringLiteral("relayReconnectIntervalM"),
        QStringLiteral("startBrowser"),
        QStringLiteral("natEnabled"),
        QStringLiteral("natLeaseMinutes"),
        QStringLiteral("natRenewalMinutes"),
        QStringLiteral("natTimeoutSeconds"),
        QStringLiteral("urAccepted"),
        QStringLiteral("urUniqueId"),
        QStringLiteral("urURL"),
        QStringLiteral("urPostInsecurely"),
        QStringLiteral("urInitialDelayS"),
        QStringLiteral("restartOnWakeup"),
        QStringLiteral("autoUpgradeIntervalH"),
        QStringLiteral("upgradeToPreReleases"),
        QStringLiteral("keepTemporariesH"),
        QStringLiteral("cacheIgnoredFiles"),
        QStringLiteral("progressUpdateIntervalS"),
        QStringLiteral("limitBandwidthInLan"),
        QStringLiteral("minHomeDiskFree"),
        QStringLiteral("releasesURL"),
        QStringLiteral("alwaysLocalNets"),
        QStringLiteral("overwriteRemoteDeviceNamesOnConnect"),
        QStringLiteral("tempIndexMinBlocks"),
        QStringLiteral("unackedNotificationIDs"),
        QStringLiteral("trafficClass"),
        QStringLiteral("weakHashSelectionMethod"),
        QStringLiteral("stunServers"),
        QStringLiteral("stunKeepaliveSeconds"),
        QStringLiteral("defaultKCPEnabled"),
        QStringLiteral("kcpNoDelay"),
        QStringLiteral("kcpUpdateIntervalMs"),
        QStringLiteral("kcpFastResend"),
        QStringLiteral("kcpCongestionControl"),
        QStringLiteral("kcpSendWindowSize"),
        QStringLiteral("kcpReceiveWindowSize"),
        QStringLiteral("defaultFolderPath"),
        QStringLiteral("relayServers")};
    // The known keys must cover every key read above. One left out would also land in unmodelled,
    // where GetDict's own insert hides it; one listed but not inserted by GetDict would be lost on
    // the way back. The list is static, so it is built once for all records.
    unmodelled = JsonFields::Others(dict, known);
}

// Writes every field, also those that came from a default, so an empty dictionary comes back
// filled in. After reading only relayServers, its addresses go out as listenAddresses and the old
// key is gone. The order of the inserts does not show, as QJsonObject keeps its members sorted by
// key.
QJsonObject Options::GetDict() const
{
    // The constructor always fills the threshold, so it is empty only if it was cleared
    // afterwards. Testing before anything is built keeps the dereference below valid.
    if (!minHomeDiskFree)
        throw NilObjectException(QStringLiteral("The options have no free-space threshold"));
    QJsonObject dict;
    // Unmodelled members go in first: insert replaces an entry with the same key, so the fields
    // win over them.
    RecordEntries::Unmodelled(dict, unmodelled);
    // An empty list is written as an empty array, not as null, even if null was read.
    dict.insert(QStringLiteral("listenAddresses"), QJsonArray::fromStringList(listenAddresses));
    dict.insert(QStringLiteral("globalAnnounceServers"), QJsonArray::fromStringList(globalAnnounceServers));
    dict.insert(QStringLiteral("globalAnnounceEnabled"), globalAnnounceEnabled);
    dict.insert(QStringLiteral("localAnnounceEnabled"), localAnnounceEnabled);
    dict.insert(QStringLiteral("localAnnouncePort"), localAnnouncePort);
    dict.insert(QStringLiteral("localAnnounceMCAddr"), localAnnounceMCAddr);
    dict.insert(QStringLiteral("maxSendKbps"), maxSendKbps);
    dict.insert(QStringLiteral("maxRecvKbps"), maxRecvKbps);
    dict.insert(QStringLiteral("reconnectionIntervalS"), reconnectionIntervalS);
    dict.insert(QStringLiteral("relaysEnabled"), relaysEnabled);
    dict.insert(QStringLiteral("relayReconnectIntervalM"), relayReconnectIntervalM);
    dict.insert(QStringLiteral("startBrowser"), startBrowser);
    dict.insert(QStringLiteral("natEnabled"), natEnabled);
    dict.insert(QStringLiteral("natLeaseMinutes"), natLeaseMinutes);
    dict.insert(QStringLiteral("natRenewalMinutes"), natRenewalMinutes);
    dict.insert(QStringLiteral("natTimeoutSeconds"), natTimeoutSeconds);
    dict.insert(QStringLiteral("urAccepted"), urAccepted);
    dict.insert(QStringLiteral("urUniqueId"), urUniqueID);
    dict.insert(QStringLiteral("urURL"), urURL);
    dict.insert(QStringLiteral("urPostInsecurely"), urPostInsecurely);
    dict.insert(QStringLiteral("urInitialDelayS"), urInitialDelayS);
    dict.insert(QStringLiteral("restartOnWakeup"), restartOnWakeup);
    dict.insert(QStringLiteral("autoUpgradeIntervalH"), autoUpgradeIntervalH);
    dict.insert(QStringLiteral("upgradeToPreReleases"), upgradeToPreReleases);
    dict.insert(QStringLiteral("keepTemporariesH"), keepTemporariesH);
    dict.insert(QStringLiteral("cacheIgnoredFiles"), cacheIgnoredFiles);
    dict.insert(QStringLiteral("progressUpdateIntervalS"), progressUpdateIntervalS);
    dict.insert(QStringLiteral("limitBandwidthInLan"), limitBandwidthInLan);
    // The nested record writes its own unmodelled members too, so these also survive.
    dict.insert(QStringLiteral("minHomeDiskFree"), minHomeDiskFree->GetDict());
    dict.insert(QStringLiteral("releasesURL"), releasesURL);
    dict.insert(QStringLiteral("alwaysLocalNets"), QJsonArray::fromStringList(alwaysLocalNets));
    dict.insert(QStringLiteral("overwriteRemoteDeviceNamesOnConnect"), overwriteRemoteDeviceNamesOnConnect);
    dict.insert(QStringLiteral("tempIndexMinBlocks"), tempIndexMinBlocks);
    dict.insert(QStringLiteral("unackedNotificationIDs"), QJsonArray::fromStringList(unackedNotificationIDs));
    dict.insert(QStringLiteral("trafficClass"), trafficClass);
    dict.insert(QStringLiteral("weakHashSelectionMethod"), weakHashSelectionMethod);
    dict.insert(QStringLiteral("stunServers"), QJsonArray::fromStringList(stunServers));
    dict.insert(QStringLiteral("stunKeepaliveSeconds"), stunKeepaliveSeconds);
    dict.insert(QStringLiteral("defaultKCPEnabled"), defaultKCPEnabled);
    dict.insert(QStringLiteral("kcpNoDelay"), kcpNoDelay);
    dict.insert(QStringLiteral("kcpUpdateIntervalMs"), kcpUpdateIntervalMs);
    dict.insert(QStringLiteral("kcpFastResend"), kcpFastResend);
    dict.insert(QStringLiteral("kcpCongestionControl"), kcpCongestionControl);
    dict.insert(QStringLiteral("kcpSendWindowSize"), kcpSendWindowSize);
    dict.insert(QStringLiteral("kcpReceiveWindowSize"), kcpReceiveWindowSize);
    dict.insert(QStringLiteral("defaultFolderPath"), defaultFolderPath);
    return dict;
}

// Builds the dump in the order of the calls below, with one line for a single value and a heading
// with indented lines for a list. Unmodelled members do not appear, so the text is no full copy of
// what GetDict writes.
QString Options::GetText() const
{
    // The same precondition as in GetDict: unit and value are read from the threshold further
    // down.
    if (!minHomeDiskFree)
        throw NilObjectException(QStringLiteral("The options have no free-space threshold"));
    const QString lineEnd = CR();
    const QString tab = QStringLiteral("\t");
    QString text;
    auto word = [](bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); };
    // Both helpers append to text through a captured reference and return nothing. A maxSendKbps
    // of 0 gives "maxSendKbps: ", a tab and "0".
    auto single = [&](const char* label, const QString& value) {
        text += QLatin1String(label) + QStringLiteral(": ") + tab + value + lineEnd;
    };
    // A stunServers list with its default gives the line "stunServers:" and then a tab and
    // "default"; an empty list leaves the heading alone.
    auto list = [&](const char* label, const QStringList& values) {
        text += QLatin1String(label) + QStringLiteral(":") + lineEnd;
        for (const QString& value : values)
            text += tab + value + lineEnd;
    };
    list("listenAddresses", listenAddresses);
    list("globalAnnounceServers", globalAnnounceServers);
    single("globalAnnounceEnabled", word(globalAnnounceEnabled));
    single("localAnnounceEnabled", word(localAnnounceEnabled));
    single("localAnnouncePort", QString::number(localAnnouncePort));
    single("localAnnounceMCAddr", localAnnounceMCAddr);
    single("maxSendKbps", QString::number(maxSendKbps));
    single("maxRecvKbps", QString::number(maxRecvKbps));
    single("reconnectionIntervalS", QString::number(reconnectionIntervalS));
    single("relaysEnabled", word(relaysEnabled));
    single("relayReconnectIntervalM", QString::number(relayReconnectIntervalM));
    single("startBrowser", word(startBrowser));
    single("natEnabled", word(natEnabled));
    single("natLeaseMinutes", QString::number(natLeaseMinutes));
    single("natRenewalMinutes", QString::number(natRenewalMinutes));
    single("natTimeoutSeconds", QString::number(natTimeoutSeconds));
    single("urAccepted", QString::number(urAccepted));
    // Labels are the JSON keys, hence urUniqueId and not the member's spelling.
    single("urUniqueId", urUniqueID);
    single("urURL", urURL);
    single("urPostInsecurely", word(urPostInsecurely));
    single("urInitialDelayS", QString::number(urInitialDelayS));
    single("restartOnWakeup", word(restartOnWakeup));
    single("autoUpgradeIntervalH", QString::number(autoUpgradeIntervalH));
    single("upgradeToPreReleases", word(upgradeToPreReleases));
    single("keepTemporariesH", QString::number(keepTemporariesH));
    single("cacheIgnoredFiles", word(cacheIgnoredFiles));
    single("progressUpdateIntervalS", QString::number(progressUpdateIntervalS));
    single("limitBandwidthInLan", word(limitBandwidthInLan));
    // Written out by hand since neither helper fits a nested record: unit and value each go on an
    // indented line with a label, as in "unit: %" and "value: 1" for the default.
    text += QStringLiteral("minHomeDiskFree: ") + lineEnd;
    text += tab + QStringLiteral("unit: ") + minHomeDiskFree->unit + lineEnd;
    text += tab + QStringLiteral("value: ") + QString::number(minHomeDiskFree->value) + lineEnd;
    single("releasesURL", releasesURL);
    list("alwaysLocalNets", alwaysLocalNets);
    single("overwriteRemoteDeviceNamesOnConnect", word(overwriteRemoteDeviceNamesOnConnect));
    single("tempIndexMinBlocks", QString::number(tempIndexMinBlocks));
    list("unackedNotificationIDs", unackedNotificationIDs);
    single("trafficClass", QString::number(trafficClass));
    single("weakHashSelectionMethod", weakHashSelectionMethod);
    list("stunServers", stunServers);
    single("stunKeepaliveSeconds", QString::number(stunKeepaliveSeconds));
    single("defaultKCPEnabled", word(defaultKCPEnabled));
    single("kcpNoDelay", word(kcpNoDelay));
    single("kcpUpdateIntervalMs", QString::number(kcpUpdateIntervalMs));
    single("kcpFastResend", word(kcpFastResend));
    single("kcpCongestionControl", word(kcpCongestionControl));
    single("kcpSendWindowSize", QString::number(kcpSendWindowSize));
    single("kcpReceiveWindowSize", QString::number(kcpReceiveWindowSize));
    single("defaultFolderPath", defaultFolderPath);
    return text;
}

} // namespace tavrin
