/*
 * Moves settings between the configuration records and the window's fields, and decides which
 * fields count as edited. Load fills the fields and, beside them, baselines that hold both stored
 * values and the forms shown, because showing can lose detail. The comparisons then set fields
 * against baselines: CheckFieldChanges answers for the window as a whole, while the narrower tests
 * serve single groups of fields. Load must have succeeded before a comparison means anything,
 * since it makes the two sides agree; BaselinesOf can later take the current fields as the new
 * starting point.
 */
#include "ui/preferences/PreferencesSettings.h"

#include "common/FolderPathIdentity.h"
#include "common/Validators.h"
#include "config/client/Configuration.h"
#include "config/records/Device.h"
#include "config/records/Gui.h"
#include "config/records/Options.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QRegularExpression>

#include <cmath>

namespace tavrin {

namespace {

bool SameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Halves go away from zero: 1500 over 1000.0 gives 2, 1499 gives 1.
qint64 RoundedQuotient(qint64 value, double divisor)
{
    return qint64(std::round(double(value) / divisor));
}

} // namespace

QVariantMap PreferencesSettings::ListenAddressSplit(const QString& address)
{
    // Both keys are present from the start, so a caller finds an empty text for a part that is
    // missing or refused.
    QVariantMap result{{QStringLiteral("ip"), QString()}, {QStringLiteral("port"), QString()}};
    const int colon = address.lastIndexOf(QLatin1Char(':'));
    if (address.isEmpty() || colon < 0)
        return result;
    const QString port = address.mid(colon + 1);
    const QString host = address.left(colon);
    // Host and port are judged separately: a host that is refused still leaves a usable port, and
    // the other way round.
    if (VerifyPort(port))
        result[QStringLiteral("port")] = port;
    // A bracketed host must close its bracket: "[::1]" alone splits into "[:" and "1]".
    const bool valid = host.startsWith(QLatin1Char('['))
                           ? host.endsWith(QLatin1Char(']')) && VerifyIPv6(host)
                           : VerifyIPv4(host);
    if (valid)
        result[QStringLiteral("ip")] = host;
    return result;
}

void PreferencesSettings::ShowBandwidth(qint64 kbps, QString* text, int* row)
{
    // The unit is picked before rounding: 999 stays "999" in row 0, 1500 becomes "2" in row 1, and
    // 999999 becomes "1000" in row 1 rather than "1" in row 2.
    if (kbps < 1000) {
        *row = 0;
        *text = QString::number(kbps);
    } else if (kbps < 1000000) {
        *row = 1;
        *text = QString::number(RoundedQuotient(kbps, 1000.0));
    } else {
        *row = 2;
        *text = QString::number(RoundedQuotient(kbps, 1000000.0));
    }
}

double PreferencesSettings::LeadingNumber(const QString& text)
{
    // Reads a number at the start and ignores what follows: "10 GB" gives 10, ".5" gives 0.5, and
    // "abc" gives 0.
    static const QRegularExpression number(
        QStringLiteral("^\\s*[+-]?(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?"));
    const QRegularExpressionMatch match = number.match(text);
    if (!match.hasMatch())
        return 0.0;
    bool ok = false;
    const double value = match.captured(0).trimmed().toDouble(&ok);
    return ok ? value : 0.0;
}

bool PreferencesSettings::WholeNumber(const QString& text, qint64* value)
{
    static const QRegularExpression digits(QStringLiteral("^[+-]?\\d+$"));
    // A text that fails the pattern leaves *value untouched, so callers go by the return value.
    if (!digits.match(text).hasMatch())
        return false;
    // The pattern sets no length limit, so a number beyond 64 bits passes it and fails here.
    bool ok = false;
    *value = text.toLongLong(&ok);
    return ok;
}

QString PreferencesSettings::HomePath()
{
    return QDir::toNativeSeparators(platform::SpecialFolders::Home());
}

QString PreferencesSettings::DefaultPathOption(const QString& fieldText)
{
    // Undoes what Load does with "~": a field that still names the home folder is saved as "~", so
    // the option does not turn into a spelled-out path.
    return FolderPathIdentity::Same(fieldText, HomePath()) ? QStringLiteral("~") : fieldText;
}

bool PreferencesSettings::Load(const Configuration& config, const QString& myID, PreferencesBaselines& baselines,
                               PreferencesFields& fields)
{
    const std::shared_ptr<Options> options = config.options;
    if (!options)
        return false;

    // The exact rate is kept beside the shown text: 1500 is shown as "2" in row 1, yet baseline
    // and field both hold 1500.
    baselines.maxRecvKbps = options->maxRecvKbps;
    ShowBandwidth(options->maxRecvKbps, &fields.maxDownloadText, &fields.maxDownloadRow);
    fields.maxRecvKbps = options->maxRecvKbps;
    baselines.maxRecvShown = fields.maxDownloadText;
    baselines.maxRecvRow = fields.maxDownloadRow;

    baselines.maxSendKbps = options->maxSendKbps;
    ShowBandwidth(options->maxSendKbps, &fields.maxUploadText, &fields.maxUploadRow);
    fields.maxSendKbps = options->maxSendKbps;
    baselines.maxSendShown = fields.maxUploadText;
    baselines.maxSendRow = fields.maxUploadRow;

    baselines.limitBandwidthInLan = fields.limitBandwidthInLan = options->limitBandwidthInLan;

    const Configuration::DevicePtr device = myID.isEmpty() ? nullptr : config.FindDevice(myID);
    baselines.deviceName = fields.deviceName = device ? device->name : QString();

    baselines.restartOnWakeup = fields.restartOnWakeup = options->restartOnWakeup;

    // A missing minimum is shown as 0 %, and the baselines say the same, so merely opening the
    // window and saving creates no record.
    if (options->minHomeDiskFree) {
        fields.minDiskSpaceText = QString::number(options->minHomeDiskFree->value);
        fields.minDiskSpaceUnit = options->minHomeDiskFree->unit;
        baselines.minDiskSpace = double(options->minHomeDiskFree->value);
        baselines.minDiskSpaceUnit = options->minHomeDiskFree->unit;
    } else {
        fields.minDiskSpaceText = QStringLiteral("0");
        fields.minDiskSpaceUnit = QStringLiteral("%");
        baselines.minDiskSpace = 0.0;
        baselines.minDiskSpaceUnit = QStringLiteral("%");
    }
    baselines.minDiskSpaceShown = fields.minDiskSpaceText;

    baselines.defaultFolderPath = options->defaultFolderPath;
    // Only the bare "~" stands for the home folder; "~/Sync" is shown as it came.
    fields.defaultPath = options->defaultFolderPath == QLatin1String("~") ? HomePath() : options->defaultFolderPath;

    baselines.relaysEnabled = fields.relaysEnabled = options->relaysEnabled;
    // The lists get no baseline; an edit to them has to arrive as the changed flag of
    // CheckFieldChanges.
    fields.relayServers = options->listenAddresses;
    fields.discoveryServers = options->globalAnnounceServers;

    // Without a gui record the listener fields are not filled, and hasGui keeps ListenerEdited
    // from comparing them.
    fields.hasGui = bool(config.gui);
    if (config.gui) {
        const QVariantMap split = ListenAddressSplit(config.gui->address);
        const QString port = split.value(QStringLiteral("port")).toString();
        qint64 portNumber = 0;
        // 0 marks an address without a usable port; ListenerEdited relies on it to recognise a
        // field that was empty from the start.
        baselines.listenPort = WholeNumber(port, &portNumber) ? portNumber : 0;
        fields.listenPort = port;
        baselines.listenAddress = fields.listenAddress = split.value(QStringLiteral("ip")).toString();
        baselines.useTLS = fields.useTLS = config.gui->useTLS;
        baselines.debugging = fields.debugging = config.gui->debugging;
    }
    return true;
}

void PreferencesSettings::BaselinesOf(const PreferencesFields& fields, PreferencesBaselines& baselines)
{
    // The baselines of the listen address and port are not moved here, so an edit to either still
    // counts afterwards.
    baselines.deviceName = fields.deviceName;
    baselines.restartOnWakeup = fields.restartOnWakeup;
    baselines.maxRecvKbps = fields.maxRecvKbps;
    baselines.maxRecvShown = fields.maxDownloadText;
    baselines.maxRecvRow = fields.maxDownloadRow;
    baselines.maxSendKbps = fields.maxSendKbps;
    baselines.maxSendShown = fields.maxUploadText;
    baselines.maxSendRow = fields.maxUploadRow;
    baselines.limitBandwidthInLan = fields.limitBandwidthInLan;
    baselines.minDiskSpace = LeadingNumber(fields.minDiskSpaceText);
    baselines.minDiskSpaceShown = fields.minDiskSpaceText;
    baselines.minDiskSpaceUnit = fields.minDiskSpaceUnit;
    baselines.defaultFolderPath = DefaultPathOption(fields.defaultPath);
    baselines.relaysEnabled = fields.relaysEnabled;
    baselines.useTLS = fields.useTLS;
    baselines.debugging = fields.debugging;
}

bool PreferencesSettings::MaxRecvChanged(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    // Text and row are checked first because the shown form may be rounded: a stored 1500 appears
    // as "2" Mbps, and reading that back as 2000 must not count. The rates are compared as well,
    // so replacing "1" Mbps by "1000" Kbps is no change.
    const bool edited = fields.maxDownloadText != baselines.maxRecvShown || fields.maxDownloadRow != baselines.maxRecvRow;
    return edited && fields.maxRecvKbps != baselines.maxRecvKbps;
}

bool PreferencesSettings::MaxSendChanged(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    const bool edited = fields.maxUploadText != baselines.maxSendShown || fields.maxUploadRow != baselines.maxSendRow;
    return edited && fields.maxSendKbps != baselines.maxSendKbps;
}

QString PreferencesSettings::MinDiskUnitToSave(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    // A loaded unit that matched no row leaves the popup empty; that is no choice of the user's.
    return fields.minDiskSpaceUnit.isEmpty() ? baselines.minDiskSpaceUnit : fields.minDiskSpaceUnit;
}

bool PreferencesSettings::CheckFieldChanges(const PreferencesBaselines& baselines, const PreferencesFields& fields,
                                            bool changed, bool devicesUnignored, bool foldersUnignored)
{
    if (changed || devicesUnignored || foldersUnignored)
        return true;
    if (fields.debugging != baselines.debugging || ListenerEdited(baselines, fields) || fields.useTLS != baselines.useTLS)
        return true;
    if (!SameText(fields.deviceName, baselines.deviceName) || fields.restartOnWakeup != baselines.restartOnWakeup)
        return true;
    // Goes by number, so "5" retyped as "5.0" is no change here, although DiskEdited, which goes
    // by text, reports it.
    if (LeadingNumber(fields.minDiskSpaceText) != baselines.minDiskSpace
        || !SameText(MinDiskUnitToSave(baselines, fields), baselines.minDiskSpaceUnit))
        return true;
    if (DefaultPathOption(fields.defaultPath) != baselines.defaultFolderPath)
        return true;
    if (fields.limitBandwidthInLan != baselines.limitBandwidthInLan || MaxRecvChanged(baselines, fields)
        || MaxSendChanged(baselines, fields))
        return true;
    return fields.relaysEnabled != baselines.relaysEnabled;
}

bool PreferencesSettings::GeneralEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    return !SameText(fields.deviceName, baselines.deviceName);
}

bool PreferencesSettings::BandwidthEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    return fields.maxDownloadText != baselines.maxRecvShown || fields.maxDownloadRow != baselines.maxRecvRow
           || fields.maxUploadText != baselines.maxSendShown || fields.maxUploadRow != baselines.maxSendRow;
}

bool PreferencesSettings::DiskEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    return fields.minDiskSpaceText != baselines.minDiskSpaceShown
           || !SameText(MinDiskUnitToSave(baselines, fields), baselines.minDiskSpaceUnit);
}

bool PreferencesSettings::ListenerEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields)
{
    if (!fields.hasGui)
        return false;
    // Case is ignored, so an IPv6 address retyped with capital hex digits is no edit.
    if (!SameText(fields.listenAddress, baselines.listenAddress))
        return true;
    qint64 port = 0;
    // Compared as numbers, so "08080" equals a loaded 8080.
    if (WholeNumber(fields.listenPort, &port))
        return port != baselines.listenPort;
    // Not a number: an edit, unless the field was left empty as loading left it.
    return !(fields.listenPort.isEmpty() && baselines.listenPort == 0);
}

} // namespace tavrin
