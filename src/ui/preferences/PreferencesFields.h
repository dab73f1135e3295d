#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace tavrin {

// What the panels hold: filled by loading, read back from the panels at OK.
struct PreferencesFields {
    QString deviceName;
    bool restartOnWakeup = false;

    QString maxDownloadText = QStringLiteral("0");
    int maxDownloadRow = 0;
    qint64 maxRecvKbps = 0; // the panel's reading of the two above
    QString maxUploadText = QStringLiteral("0");
    int maxUploadRow = 0;
    qint64 maxSendKbps = 0;
    bool limitBandwidthInLan = false;

    QString minDiskSpaceText = QStringLiteral("0");
    QString minDiskSpaceUnit = QStringLiteral("%"); // the selected row's text; "" for none
    QString defaultPath;

    bool relaysEnabled = false;
    QStringList relayServers;
    QStringList discoveryServers;

    // The listener fields are filled only when the configuration holds a gui record.
    bool hasGui = false;
    QString listenAddress;
    QString listenPort;
    bool useTLS = false;
    bool debugging = false;
};

} // namespace tavrin
