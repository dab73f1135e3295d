/*
 * Turns the window's fields into a plan of values to save, then writes that plan into the
 * configuration. Plan takes the configuration as const and throws Refused at the first value it
 * cannot accept, so a refusal leaves nothing half written. Values the plan may leave out are
 * optionals, and other settings have a flag in edited; Apply writes only those that are set or
 * flagged. Plan must succeed on the same configuration before Apply, which dereferences the gui
 * and options records without testing them.
 */
#include "ui/preferences/PreferencesCommit.h"

#include "common/Localization.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Gui.h"
#include "config/records/Options.h"
#include "ui/preferences/ListenerPortFollower.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <cmath>

namespace tavrin {

namespace {

// The name is part of the lookup key, "PreferencesWindow.kSettingsNotReadLS" for instance, so
// changing it detaches existing translations.
QString Look(const char* name, const QString& builtIn, const QString& language)
{
    return Localization::Lookup(QStringLiteral("PreferencesWindow.") + QLatin1String(name), builtIn, language);
}

// Host and port of a listener address "host:port" as the daemon holds it.
QString HostOf(const QString& address)
{
    // The last colon is the separator, because an IPv6 host has colons of its own: "[::1]:8080"
    // gives "[::1]".
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : address.left(colon);
}

QString PortOf(const QString& address)
{
    // Without a colon the port is empty, which Plan then counts as a changed port.
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : address.mid(colon + 1);
}

} // namespace

QString PreferencesCommit::kSettingsNotReadLS(const QString& language)
{
    return Look("kSettingsNotReadLS",
                QStringLiteral("The daemon's settings have not been read yet. Please try again in a moment."), language);
}

QString PreferencesCommit::kListenerAddressInvalidLS(const QString& language)
{
    return Look("kListenerAddressInvalidLS",
                QStringLiteral("The listen address needs an IP address and a port from 1 to 65535."), language);
}

QString PreferencesCommit::kMinDiskSpaceTooLargeLS(const QString& language)
{
    return Look("kMinDiskSpaceTooLargeLS", QStringLiteral("The minimum free disk space is too large."), language);
}

bool PreferencesCommit::ValidListenerHost(const QString& host)
{
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        // A text that does not parse leaves the address null, whose protocol is not IPv6, so the
        // single test covers both cases.
        const QHostAddress address(host.mid(1, host.size() - 2));
        return address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    // Each alternative covers one range, so "255" and "0" match while "256" and "01" do not.
    static const QRegularExpression ipv4(
        QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])(\\.(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])){3}$"));
    return ipv4.match(host).hasMatch();
}

PreferencesCommit PreferencesCommit::Plan(const Configuration& config, const PreferencesBaselines& baselines,
                                          const PreferencesFields& fields, bool changed,
                                          const QStringList& unignoredDevices, const QStringList& unignoredFolders)
{
    if (!config.options || !config.gui)
        throw Refused(kSettingsNotReadLS());

    PreferencesCommit plan;
    plan.debugging = fields.debugging;
    plan.useTLS = fields.useTLS;

    // The daemon's admin listener is rewritten only from an edit, and never to all interfaces.
    if (PreferencesSettings::ListenerEdited(baselines, fields)) {
        const QString current = config.gui->address;
        QString host = fields.listenAddress;
        if (host.isEmpty())
            host = HostOf(current); // a host name the field could not show stays as it is
        else if (!ValidListenerHost(host))
            throw Refused(kListenerAddressInvalidLS());
        qint64 port = 0;
        // The host is still empty when the field was empty and the current address has no host
        // either; this refuses it rather than saving ":8080".
        if (host.isEmpty() || !PreferencesSettings::WholeNumber(fields.listenPort, &port) || port < 1 || port > 65535)
            throw Refused(kListenerAddressInvalidLS());
        // The port is written from the number, so "+8080" and "08080" are both saved as "8080".
        const QString portText = QString::number(port);
        plan.guiAddress = host + QStringLiteral(":") + portText;
        qint64 currentPort = 0;
        plan.portChanged = !PreferencesSettings::WholeNumber(PortOf(current), &currentPort) || currentPort != port;
    }

    // Left unset when unedited, so Apply skips the rename.
    if (PreferencesSettings::GeneralEdited(baselines, fields))
        plan.deviceName = fields.deviceName;
    plan.restartOnWakeup = fields.restartOnWakeup;

    // Rounds halves away from zero: "2.5" is saved as 3. A text without a leading number counts as
    // 0.
    const double minDisk = std::round(PreferencesSettings::LeadingNumber(fields.minDiskSpaceText));
    // 2^63 and beyond do not fit.
    if (!std::isfinite(minDisk) || std::fabs(minDisk) >= 9223372036854775808.0)
        throw Refused(kMinDiskSpaceTooLargeLS());
    // The range test above must stay ahead of this cast, which is undefined for a double outside
    // the qint64 range.
    plan.minDiskValue = qint64(minDisk);
    plan.minDiskUnit = PreferencesSettings::MinDiskUnitToSave(baselines, fields);
    plan.defaultFolderPath = PreferencesSettings::DefaultPathOption(fields.defaultPath);
    plan.limitBandwidthInLan = fields.limitBandwidthInLan;
    // Unset keeps the stored rate, which the panel may have shown rounded.
    if (PreferencesSettings::MaxRecvChanged(baselines, fields))
        plan.maxRecvKbps = fields.maxRecvKbps;
    if (PreferencesSettings::MaxSendChanged(baselines, fields))
        plan.maxSendKbps = fields.maxSendKbps;
    // The server lists have no baselines to compare with; the caller's changed flag alone decides
    // whether they are written.
    if (changed) {
        plan.globalAnnounceServers = fields.discoveryServers;
        plan.listenAddresses = fields.relayServers;
    }
    plan.relaysEnabled = fields.relaysEnabled;
    plan.unignoredDevices = unignoredDevices;
    plan.unignoredFolders = unignoredFolders;
    plan.edited.debugging = fields.debugging != baselines.debugging;
    plan.edited.useTLS = fields.useTLS != baselines.useTLS;
    plan.edited.restartOnWakeup = fields.restartOnWakeup != baselines.restartOnWakeup;
    // The numbers are compared, not the texts: "5.0" over a loaded 5 is no edit.
    plan.edited.minDisk = PreferencesSettings::LeadingNumber(fields.minDiskSpaceText) != baselines.minDiskSpace
                          || plan.minDiskUnit.compare(baselines.minDiskSpaceUnit, Qt::CaseInsensitive) != 0;
    plan.edited.defaultFolderPath = plan.defaultFolderPath != baselines.defaultFolderPath;
    plan.edited.limitBandwidthInLan = fields.limitBandwidthInLan != baselines.limitBandwidthInLan;
    plan.edited.relaysEnabled = fields.relaysEnabled != baselines.relaysEnabled;
    return plan;
}

void PreferencesCommit::Apply(Configuration& config, const QString& myID) const
{
    Gui& gui = *config.gui;
    Options& options = *config.options;

    if (edited.debugging)
        gui.debugging = debugging;
    if (guiAddress)
        gui.address = *guiAddress;
    if (edited.useTLS)
        gui.useTLS = useTLS;
    // With this device's ID not known yet no record is renamed.
    if (deviceName && !myID.isEmpty())
        config.UpdateDeviceName(myID, *deviceName);
    if (edited.restartOnWakeup)
        options.restartOnWakeup = restartOnWakeup;
    if (edited.minDisk) {
        // A configuration without a minimum gets its record here, since the next lines write
        // through it.
        if (!options.minHomeDiskFree)
            options.minHomeDiskFree = MinDiskFree(minDiskUnit, minDiskValue);
        options.minHomeDiskFree->value = minDiskValue;
        options.minHomeDiskFree->unit = minDiskUnit;
    }
    if (edited.defaultFolderPath)
        options.defaultFolderPath = defaultFolderPath;
    if (edited.limitBandwidthInLan)
        options.limitBandwidthInLan = limitBandwidthInLan;
    if (maxRecvKbps)
        options.maxRecvKbps = *maxRecvKbps;
    if (maxSendKbps)
        options.maxSendKbps = *maxSendKbps;
    if (globalAnnounceServers)
        options.globalAnnounceServers = *globalAnnounceServers;
    if (listenAddresses)
        options.listenAddresses = *listenAddresses;
    if (edited.relaysEnabled)
        options.relaysEnabled = relaysEnabled;

    // Un-ignoring comes before the post, so a single post covers it together with the edited
    // settings.
    for (const QString& deviceID : unignoredDevices)
        config.UnignoreDevice(deviceID);
    for (const QString& folderID : unignoredFolders)
        config.UnignoreFolder(folderID);

    config.PostConfiguration();
    config.ForceNotifyObservers();
    // The daemon moves to the new port when it restarts for the new configuration.
    if (portChanged)
        ListenerPortFollower::FollowNextRestart();
}

} // namespace tavrin
