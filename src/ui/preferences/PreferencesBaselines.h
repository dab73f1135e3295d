#pragma once

#include <QString>
#include <QtGlobal>

namespace tavrin {

// What the preferences window found when it opened: the value of each setting it compares at
// OK. The first twelve are the window's baselines; the rest let it tell an untouched field from
// an edited one.
struct PreferencesBaselines {
    QString deviceName;
    bool restartOnWakeup = false;
    qint64 maxRecvKbps = 0;
    qint64 maxSendKbps = 0;
    bool limitBandwidthInLan = false;
    double minDiskSpace = 0.0;
    QString minDiskSpaceUnit;
    QString defaultFolderPath;
    QString listenAddress;
    qint64 listenPort = 0;
    bool useTLS = false;
    bool debugging = false;

    bool relaysEnabled = false;
    // The bandwidth limits as the panel showed them: the number's text and the unit row.
    QString maxRecvShown;
    int maxRecvRow = -1;
    QString maxSendShown;
    int maxSendRow = -1;
    // The minimum free space field's text as loaded.
    QString minDiskSpaceShown;
};

} // namespace tavrin
