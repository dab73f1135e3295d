/*
 * Edits the daemon's XML settings as a tree in memory: Read parses the file, Scan walks the root's
 * direct children, the two Insert methods put new entries at the front, and WriteBack stores the
 * result. Scan may also rename device entries, and like the insertions this reaches the disk only
 * through WriteBack. The ScanResult feeds OwnDeviceID, whose answer InsertDeliveryFolder takes, so
 * a scan comes before both. HoldsEntry stands apart: it streams raw bytes and answers a single
 * question without a tree. Both Read and WriteBack first ask whether the profile may be used at
 * all.
 */
#include "provisioning/DaemonConfigFile.h"

#include "base/App.h"
#include "common/ConnectionSettings.h"
#include "common/IOException.h"
#include "common/Validators.h"
#include "common/XmlTextDevice.h"
#include "provisioning/DaemonInstaller.h"
#include "platform/OwnFolders.h"
#include "platform/PrivateFiles.h"
#include "provisioning/FileSteps.h"

#include <QDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>

namespace tavrin {

namespace {

// Eight spaces for what stands inside an entry, four for the entry's own closing tag: entries sit
// one level below the root.
const QString kChildIndent = QStringLiteral("\n        ");
const QString kEntryIndent = QStringLiteral("\n    ");

XmlNode textElement(const QString& name, const QString& text)
{
    XmlNode element = XmlNode::Element(name);
    // An empty text adds no text node, so the element stays without children, as "versioning" does
    // below.
    if (!text.isEmpty())
        element.appendChild(XmlNode::TextNode(text));
    return element;
}

// Lays the children out one per line under the entry, as the daemon writes its own entries.
XmlNode entry(XmlNode element, const std::vector<XmlNode>& children)
{
    // For the partner's device this gives line break and eight spaces, address, the same again,
    // paused, then line break and four spaces before the closing tag.
    for (const XmlNode& child : children) {
        element.appendChild(XmlNode::TextNode(kChildIndent));
        element.appendChild(child);
    }
    element.appendChild(XmlNode::TextNode(kEntryIndent));
    return element;
}

// New entries go first under the root; the line break and indentation that stood before the old
// first entry are repeated, so the file keeps its layout.
void insertFirst(XmlNode& root, XmlNode element)
{
    auto& children = root.children();
    // Only a whitespace text node in front counts as layout. A root that is empty or starts
    // straight with an element gets the new entry with nothing around it.
    const bool indented = !children.empty() && children.front().kind() == XmlNode::Kind::Text
        && children.front().text().trimmed().isEmpty();
    if (indented) {
        // Taken as a value before inserting, because both insertions shift what stands at the
        // front. Each goes in at index 0, so the later one ends up first: indent, new entry, old
        // indent, old first entry.
        const XmlNode indent = children.front();
        root.insertChild(0, std::move(element));
        root.insertChild(0, indent);
    } else {
        root.insertChild(0, std::move(element));
    }
}

// The short form of a device that stands inside a folder entry; the full one under the root is
// made by InsertPartnerDevice.
XmlNode deviceReference(const QString& deviceID)
{
    XmlNode device = XmlNode::Element(QStringLiteral("device"));
    device.setAttribute(QStringLiteral("id"), deviceID);
    device.setAttribute(QStringLiteral("introducedBy"), QString());
    return device;
}

} // namespace

QString DaemonConfigFile::Locate()
{
    return QDir::toNativeSeparators(QDir(DaemonInstaller::SupportFolderPath()).filePath(QStringLiteral("config.xml")));
}

namespace {

// The daemon's settings are read and written only where a start would take the profile: a folder
// another user put at its path since is his.
void judgeProfile(const QString& path)
{
    // The question concerns the profile as a whole; path serves only to name the file in the
    // exception. It is asked anew on every call, since the answer can change between a read and
    // the write that follows.
    if (const QString refusal = platform::OwnFolders::ProfileRefusal(); !refusal.isEmpty())
        throw IOException(refusal, EACCES, path);
}

} // namespace

XmlDocument DaemonConfigFile::Read(const QString& path)
{
    judgeProfile(path);
    return XmlDocument::Parse(FileSteps::ReadAll(path));
}

bool DaemonConfigFile::HoldsEntry(const QByteArray& text, const QString& element, const QString& attribute,
                                  const std::function<bool(const QString& value)>& matches, bool wholeWellFormed)
{
    // Through a device, so that the reader decodes the text as it goes and stops at its first byte
    // that is no UTF-8 wherever that lies; names as XmlNode::isElementNamed has them.
    XmlTextDevice device(text);
    QXmlStreamReader reader(&device);
    reader.setNamespaceProcessing(false);
    // The root counts as 1 and its entries as 2. A device listed inside a folder is at 3 and is
    // therefore not taken for a device entry.
    int depth = 0;
    bool found = false;
    // The reader is also at its end after an error, so damaged text finishes the loop too.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (!found && depth == 2 && reader.name() == element) {
                // The first of the name counts, as XmlNode::attribute reads it.
                for (const QXmlStreamAttribute& candidate : reader.attributes()) {
                    if (candidate.qualifiedName() == attribute) {
                        found = matches(candidate.value().toString());
                        break;
                    }
                }
                // Leaving here means that damage further on goes unnoticed. With wholeWellFormed
                // the loop reads on, but matches is not asked again once it has said yes.
                if (found && !wholeWellFormed)
                    return true;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // An empty-element tag is reported as a start and an end as well, so the depth stays
            // balanced.
            --depth;
        }
    }
    return found && device.DamageOf(reader).error == QXmlStreamReader::NoError;
}

DaemonConfigFile::ScanResult DaemonConfigFile::Scan(XmlDocument& document, const QString& partnerID,
                                                    const QString& emailAddress, bool alignNames)
{
    ScanResult result;
    for (XmlNode& node : document.root().children()) {
        if (node.isElementNamed(QStringLiteral("folder"))) {
            if (!emailAddress.isEmpty()
                && node.attribute(QStringLiteral("label")).compare(emailAddress, Qt::CaseInsensitive) == 0) {
                // Stops before this folder is added to folders, and entries after it stay unseen.
                // A false partnerPresent or a short otherDeviceIDs then says nothing about the
                // rest of the file, while names already changed remain changed in the document.
                result.deliveryFolderFound = true;
                return result;
            }
            result.folders.append({node.attribute(QStringLiteral("label")), node.attribute(QStringLiteral("path"))});
            if (!partnerID.isEmpty() && !result.folderSharedWithPartner)
                result.folderSharedWithPartner = std::any_of(
                    node.children().cbegin(), node.children().cend(), [&partnerID](const XmlNode& child) {
                        return child.isElementNamed(QStringLiteral("device"))
                               && SameDeviceID(child.attribute(QStringLiteral("id")), partnerID);
                    });
        } else if (node.isElementNamed(QStringLiteral("device"))) {
            const QString id = node.attribute(QStringLiteral("id"));
            // The partner leaves the loop body here, so it is neither listed among the others nor
            // renamed. With an empty partnerID no entry is recognised as the partner, and each
            // device entry reached is treated as another device.
            if (!partnerID.isEmpty() && SameDeviceID(id, partnerID)) {
                result.partnerPresent = true;
                continue;
            }
            result.otherDeviceIDs.append(id);
            // A name that differs from the address only in letter case is kept and does not set
            // namesChanged.
            if (alignNames && !emailAddress.isEmpty()
                && node.attribute(QStringLiteral("name")).compare(emailAddress, Qt::CaseInsensitive) != 0) {
                node.setAttribute(QStringLiteral("name"), emailAddress);
                result.namesChanged = true;
            }
        }
    }
    return result;
}

QString DaemonConfigFile::OwnDeviceID(const ScanResult& scan)
{
    // The daemon's own word wins over the scan. Without it, one other device gives its ID, while
    // none or two give "", for which InsertDeliveryFolder writes no reference.
    if (!mMyID.isEmpty())
        return mMyID;
    // Without the daemon's word only an unambiguous entry will do: the delivery folder must not
    // be shared with somebody else's device.
    return scan.otherDeviceIDs.size() == 1 ? scan.otherDeviceIDs.first() : QString();
}

// Does not look for an existing entry: calling it when the partner is already listed adds a second
// one.
void DaemonConfigFile::InsertPartnerDevice(XmlDocument& document, const QString& partnerID)
{
    XmlNode device = XmlNode::Element(QStringLiteral("device"));
    device.setAttribute(QStringLiteral("id"), partnerID);
    device.setAttribute(QStringLiteral("name"), QStringLiteral("GlintWerk"));
    device.setAttribute(QStringLiteral("compression"), QStringLiteral("metadata"));
    device.setAttribute(QStringLiteral("introducer"), QStringLiteral("false"));
    device.setAttribute(QStringLiteral("skipIntroductionRemovals"), QStringLiteral("false"));
    device.setAttribute(QStringLiteral("introducedBy"), QString());
    insertFirst(document.root(), entry(std::move(device), {textElement(QStringLiteral("address"), QStringLiteral("dynamic")),
                                                           textElement(QStringLiteral("paused"), QStringLiteral("false"))}));
}

void DaemonConfigFile::InsertDeliveryFolder(XmlDocument& document, const QString& folderID, const QString& label,
                                            const QString& path, const QString& partnerID, const QString& ownDeviceID)
{
    XmlNode folder = XmlNode::Element(QStringLiteral("folder"));
    folder.setAttribute(QStringLiteral("id"), folderID);
    folder.setAttribute(QStringLiteral("label"), label);
    folder.setAttribute(QStringLiteral("path"), path);
    folder.setAttribute(QStringLiteral("type"), QStringLiteral("readwrite"));
    folder.setAttribute(QStringLiteral("rescanIntervalS"), QStringLiteral("60"));
    folder.setAttribute(QStringLiteral("ignorePerms"), QStringLiteral("false"));
    folder.setAttribute(QStringLiteral("autoNormalize"), QStringLiteral("true"));

    std::vector<XmlNode> children;
    // With both IDs empty the folder is written with no device reference at all.
    if (!partnerID.isEmpty())
        children.push_back(deviceReference(partnerID));
    if (!ownDeviceID.isEmpty())
        children.push_back(deviceReference(ownDeviceID));
    // The number is the element's text and its unit an attribute, so together they read 5 %.
    XmlNode minDiskFree = textElement(QStringLiteral("minDiskFree"), QStringLiteral("5"));
    minDiskFree.setAttribute(QStringLiteral("unit"), QStringLiteral("%"));
    children.push_back(textElement(QStringLiteral("filesystemType"), QStringLiteral("basic")));
    children.push_back(minDiskFree);
    children.push_back(textElement(QStringLiteral("versioning"), QString()));
    // The settings are written in the order of this table, after the elements added above.
    const std::pair<const char*, const char*> settings[] = {
        {"copiers", "0"},         {"pullers", "0"},
        {"hashers", "0"},         {"order", "random"},
        {"ignoreDelete", "false"}, {"scanProgressIntervalS", "0"},
        {"pullerSleepS", "0"},    {"pullerPauseS", "0"},
        {"maxConflicts", "-1"},   {"disableSparseFiles", "false"},
        {"disableTempIndexes", "false"}, {"paused", "false"},
        {"weakHashThresholdPct", "25"}};
    for (const auto& [name, value] : settings)
        children.push_back(textElement(QString::fromLatin1(name), QString::fromLatin1(value)));
    // Goes in front of whatever is first by now, so a folder inserted after the partner's device
    // stands above it.
    insertFirst(document.root(), entry(std::move(folder), children));
}

bool DaemonConfigFile::WriteBack(const XmlDocument& document, const QString& path, const QString& traceText)
{
    try {
        // Inside the try, so a refused profile is traced and gives false here, whereas Read lets
        // the same exception through to its caller. Exceptions of types other than IOException
        // leave this method too.
        judgeProfile(path);
        // It holds the API key.
        FileSteps::WriteAll(path, document.Serialize(), platform::PrivateFiles::kFileMode);
    } catch (const IOException& error) {
        App::tracelog(QStringLiteral("Could not save config.xml: ") + error.Message() + QStringLiteral(" (")
                      + QString::number(error.ErrorNumber()) + QStringLiteral(")"));
        return false;
    }
    // Reached only after the write succeeded, so traceText may speak of the change as done.
    App::tracelog(traceText);
    return true;
}

} // namespace tavrin
