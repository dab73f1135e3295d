#pragma once

#include "ui/preferences/PreferencesBaselines.h"
#include "ui/preferences/PreferencesFields.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

namespace tavrin {

class Configuration;

// Loading and the change check of the preferences window, without the window: from the
// configuration client to baselines and panel values, and from panel values to "anything to
// save?". Texts compare without regard to case; paths by the folder they name.
class PreferencesSettings {
public:
    // {"ip", "port"} of a listener address "host:port". The port only when it is a whole number
    // from 1 to 65535; the host only when it is an IPv4 address or a bracketed IPv6 address
    // (host names give ""). An address without ":" gives two empty entries.
    static QVariantMap ListenAddressSplit(const QString& address);

    // A limit in Kbps as the Bandwidth panel shows it: below 1000 in Kbps (row 0), below 1000000
    // in Mbps (row 1), else in Gbps (row 2), rounded half away from zero.
    static void ShowBandwidth(qint64 kbps, QString* text, int* row);

    // The decimal number at the start of the text ("10.5 GB" gives 10.5); 0 when the text does
    // not begin with one.
    static double LeadingNumber(const QString& text);
    // The text as a whole decimal number; false when it is not one.
    static bool WholeNumber(const QString& text, qint64* value);

    // The home folder's native path as the default path field shows it for "~".
    static QString HomePath();
    // "~" for the home folder (however its path is written), else the text.
    static QString DefaultPathOption(const QString& fieldText);

    // Fills the baselines and the panel values from the client's records. False (nothing
    // filled) while the client holds no options yet.
    static bool Load(const Configuration& config, const QString& myID, PreferencesBaselines& baselines,
                     PreferencesFields& fields);

    // Baselines equal to what the panels show, so that untouched panels count as unchanged (used
    // while the daemon's settings have not been read).
    static void BaselinesOf(const PreferencesFields& fields, PreferencesBaselines& baselines);

    // True when anything is to be saved; tests in a fixed order and stops at the first hit.
    static bool CheckFieldChanges(const PreferencesBaselines& baselines, const PreferencesFields& fields,
                                  bool changed, bool devicesUnignored, bool foldersUnignored);

    // Which panels the user edited (their field checks then run again at OK).
    static bool GeneralEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    static bool BandwidthEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    static bool DiskEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    static bool ListenerEdited(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    // Each limit counts as changed only when its field or unit was edited and its value differs.
    static bool MaxRecvChanged(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    static bool MaxSendChanged(const PreferencesBaselines& baselines, const PreferencesFields& fields);
    // The unit to save: the popup's text, or the loaded unit while the popup shows none.
    static QString MinDiskUnitToSave(const PreferencesBaselines& baselines, const PreferencesFields& fields);
};

} // namespace tavrin
