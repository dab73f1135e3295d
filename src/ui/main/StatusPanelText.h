#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

namespace tavrin {

// The texts of the System Status panel, apart from the panel so that tests reach them.
class StatusPanelText {
public:
    // A number with at most `decimals` decimals: no zero before the separator below 1, the
    // separator always printed (3 -> "3.", 0.5 -> ".5", 12.346 -> "12.35" with two decimals).
    static QString Pattern(double value, int decimals, QChar separator);
    // "#.##" with the locale's separator, then "%".
    static QString Cpu(double percent);
    // "##.#" with a full stop, then "%"; empty for a value that is not a number.
    static QString DiskPercent(double percent);
    // TB, GB or MB above 10^12, 10^9, 10^7 bytes (divided by powers of 1024); else empty.
    static QString DiskBytes(qint64 bytes);

    struct Discovery {
        QString value;
        QString tip;     // empty: leave the tip as it is
        qint64 methods = 0;
        bool enabled = false;
    };
    // "working/methods" and the tip from a status payload; "0/0" without a tip when discovery
    // is off.
    static Discovery DiscoveryOf(const QVariantMap& status);

    static QString kAllDiscoveryAvailableTip();
    static QString kAvailableDiskSpaceLS();
    static QString kMissingDiscoveryServersTip();
    // The line the panel shows while the daemon does not answer.
    static QString kDaemonNotAnsweringLS();
    // Said below it: the daemon's own reason for ending (%1), or its keeper's word when the keeper
    // cannot run it (%1: "cannot take the lock …: No space left on device").
    static QString kDaemonEndedLS();
    static QString kDaemonKeeperLS();
    // Or what a first start installs that is missing (%1: its path), and in the tip the way back.
    static QString kDaemonMissingLS();
    static QString kDaemonMissingTip();
    static QString kDaemonGoneLS();
    static QString kDaemonGoneTip();
    static QString kDaemonDisplacedLS();
    static QString kDaemonDisplacedTip();
    // Something not proven the user's daemon listens on its port: the line, and the second line
    // with the check's reason.
    static QString kDaemonHeldBackLS();
    static QString kDaemonHeldBackWhyLS();
    // The line, and its tip, while the daemon answers but refuses the application's requests:
    // before any sign-in (no key held), or for a key it no longer takes.
    static QString kDaemonRefusesLS(bool keyHeld);
    static QString kDaemonRefusesTip(bool keyHeld);
};

} // namespace tavrin
