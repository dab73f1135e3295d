#pragma once

#include "provisioning/XmlDocument.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

namespace tavrin {

// The daemon's "config.xml" in its home folder, as the partner set-up reads and edits it while
// the daemon runs (the daemon takes the edits in at its next restart). Everything this class does
// not touch is written back as it was read, in the same order.
class DaemonConfigFile {
public:
    // What a scan found. When the delivery folder was met the scan stopped there.
    struct ScanResult {
        bool deliveryFolderFound = false;
        bool partnerPresent = false;
        bool namesChanged = false;
        // The IDs of the device entries that are not the partner's, in document order.
        QStringList otherDeviceIDs;
        // The folder entries met before the scan stopped: their label and path, in document order.
        QList<QPair<QString, QString>> folders;
        // Among them, one is shared with the partner's device: a delivery folder, of some address.
        bool folderSharedWithPartner = false;
    };

    // The file "config.xml" in the daemon's home folder; it may not exist.
    static QString Locate();

    // Raises IOException when the file cannot be read, RuntimeException when it is no XML.
    static XmlDocument Read(const QString& path);

    // Whether the root holds an entry (an element of this name, as XmlNode::isElementNamed has it) whose
    // attribute matches, as Scan finds the partner's device or the delivery folder: the text looked
    // through, no tree made, as far as that entry, or with wholeWellFormed to its end (false then
    // for a text Read would refuse). False for a text not well-formed before the entry.
    static bool HoldsEntry(const QByteArray& text, const QString& element, const QString& attribute,
                           const std::function<bool(const QString& value)>& matches, bool wholeWellFormed);

    // Visits the root's folder and device entries in order. A folder labelled with the e-mail
    // address (letter case ignored; an empty address matches nothing) stops the scan. With
    // alignNames, every device entry but the partner's is given the address as its name (never
    // while the address is empty).
    static ScanResult Scan(XmlDocument& document, const QString& partnerID, const QString& emailAddress,
                           bool alignNames);

    // This device's ID for the delivery folder: tavrin::mMyID when it is known; otherwise the one
    // device entry besides the partner's, when there is exactly one; otherwise "".
    static QString OwnDeviceID(const ScanResult& scan);

    // Inserts the partner's device entry as the root's first entry.
    static void InsertPartnerDevice(XmlDocument& document, const QString& partnerID);
    // Inserts the delivery folder entry as the root's first entry, shared with the partner's
    // device and then this device (an empty ID is left out).
    static void InsertDeliveryFolder(XmlDocument& document, const QString& folderID, const QString& label,
                                     const QString& path, const QString& partnerID, const QString& ownDeviceID);

    // Replaces the file's content in one step (the old file stays whole when writing fails) and
    // then traces traceText. A failure is traced and gives false.
    static bool WriteBack(const XmlDocument& document, const QString& path, const QString& traceText);
};

} // namespace tavrin
