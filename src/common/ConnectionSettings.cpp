#include "common/ConnectionSettings.h"

#include "common/IOException.h"
#include "common/XmlLongValues.h"
#include "common/XmlTextDevice.h"
#include "platform/CheckedProgram.h"
#include "platform/OwnFolders.h"
#include "platform/RegularFile.h"
#include "platform/SpecialFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>
#include <optional>

namespace tavrin {

namespace {

const QString kTavrindFolderName = QStringLiteral("com.tavrin.tavrind");

ConfigXmlParses& parsesMade()
{
    static ConfigXmlParses made;
    return made;
}

// How far into a UTF-8 text the reader has come, in bytes, from how far it has come in UTF-16
// units: counted on from where the last count ended, so that many gui elements cost one pass.
// Never past the reader: a character it does not count (a byte order mark, a line end it joins,
// an entity it expands) only leaves the count behind.
class ByteOffset {
public:
    explicit ByteOffset(const QByteArray& utf8) : mText(utf8) {}
    qsizetype At(qint64 units)
    {
        const char* data = mText.constData();
        const qsizetype size = mText.size();
        while (mByte < size && mUnits < units) {
            const uchar byte = uchar(data[mByte++]);
            // A lead byte starts a character; one of four bytes is two UTF-16 units.
            if ((byte & 0xC0) != 0x80)
                mUnits += byte >= 0xF0 ? 2 : 1;
        }
        return mByte;
    }
    qsizetype Passed() const { return mByte; }

private:
    const QByteArray& mText;
    qsizetype mByte = 0;
    qint64 mUnits = 0;
};

// Where a gui element may start in the bytes from a place on: "<gui", or a prefixed "<x:gui" (the
// daemon goes by the local name). Looked for ahead of the reader, once over the bytes however
// often it is asked: a place already found is given again until the reader has passed it.
class GuiTags {
public:
    explicit GuiTags(const QByteArray& utf8) : mText(utf8) {}
    // The first place at or after from; -1 when there is none.
    qsizetype From(qsizetype from)
    {
        if (mKnown && (mNext < 0 || mNext >= from))
            return mNext;
        mKnown = true;
        for (qsizetype at = mText.indexOf("gui", from); at >= 0; at = mText.indexOf("gui", at + 3)) {
            if (at > 0 && startsTag(at - 1)) {
                mLookedAt += at + 3 - from;
                return mNext = at - 1;
            }
        }
        mLookedAt += mText.size() - from;
        return mNext = -1;
    }
    // The bytes looked through, counted where they were looked through.
    qint64 LookedAt() const { return mLookedAt; }

private:
    bool startsTag(qsizetype before) const
    {
        const char* data = mText.constData();
        if (data[before] == '<')
            return true;
        if (data[before] != ':')
            return false;
        // A prefix is a name: back over it to its "<". Too long a name to look over counts, to be sure.
        const qsizetype limit = qMax<qsizetype>(0, before - 256);
        for (qsizetype at = before - 1; at >= limit; --at) {
            if (data[at] == '<')
                return true;
            if (std::strchr("></ \t\r\n\"'=&;", data[at]))
                return false;
        }
        return limit > 0;
    }

    const QByteArray& mText;
    bool mKnown = false;
    qsizetype mNext = -1;
    qint64 mLookedAt = 0;
};

ConfigXmlListener parseListener(const QByteArray& xml, bool whole, QString* damage)
{
    // Through a device, so that the reader decodes the text as it goes rather than all of it first,
    // and stops at its first byte that is no UTF-8 wherever that lies.
    XmlTextDevice device(xml);
    QXmlStreamReader reader(&device);
    // Names go by their local part whatever their prefix, declared or not, as the daemon reads them.
    reader.setNamespaceProcessing(false);
    ConfigXmlListener found;
    // Once no gui element can follow, what has been found is the answer: the quick reader stops
    // there, and the whole parse gives the same even where the text is damaged only further on.
    // That is known only where the bytes are the characters the reader reads: UTF-8, without
    // entities of its own that could stand for elements. Otherwise the whole text is parsed.
    bool bytesAreText = XmlTextDevice::ReadAsUtf8(xml);
    ByteOffset offset(xml);
    GuiTags guiTags(xml);
    std::optional<ConfigXmlListener> final;
    bool inGui = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::DTD) {
            if (!reader.entityDeclarations().isEmpty())
                bytesAreText = false;
        } else if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("gui")) {
                inGui = true;
            } else if (inGui && depth == 3
                       && (reader.name() == QLatin1String("address") || reader.name() == QLatin1String("apikey"))) {
                QString& value = reader.name() == QLatin1String("address") ? found.address : found.apiKey;
                value = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && inGui) {
                inGui = false;
                // A little before where the reader stands, should it have looked ahead: what lies
                // there is this element's own end, which starts no gui element.
                if (bytesAreText && !final
                    && guiTags.From(qMax<qsizetype>(0, offset.At(reader.characterOffset()) - 16)) < 0) {
                    final = found;
                    if (!whole)
                        break;
                }
            }
            --depth;
        }
    }
    ConfigXmlParses& made = parsesMade();
    ++made.parses;
    made.characters += reader.characterOffset();
    made.bytesLookedAt += offset.Passed() + guiTags.LookedAt();
    const XmlTextDevice::Damage damaged = device.DamageOf(reader);
    if (damaged.error != QXmlStreamReader::NoError) {
        if (damage)
            *damage = damaged.Text();
        // Damage beyond the last gui element leaves what it names, as the quick reader finds it.
        return final.value_or(ConfigXmlListener());
    }
    if (damage)
        damage->clear();
    return found;
}

} // namespace

QString GetConnectionString()
{
    return (mSSL ? QStringLiteral("https://") : QStringLiteral("http://")) + mHost
           + QLatin1Char(':') + QString::number(mPort);
}

QString GetTavrindFolder()
{
    const QString folder = QDir(platform::SpecialFolders::ApplicationSupport()).filePath(kTavrindFolderName);
    return QFileInfo(folder).isDir() ? folder : QString();
}

namespace {

// The daemon's config.xml; empty when its folder is missing.
QString configXmlPath()
{
    const QString folder = GetTavrindFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("config.xml"));
}

} // namespace

QByteArray ReadConfigXML()
{
    const QString path = configXmlPath();
    if (path.isEmpty())
        return QByteArray();
    // Read only where a start would take the profile: a folder another user put at its path since
    // (or one others can change now) holds his settings and names his port, not the daemon's.
    if (const QString refusal = platform::OwnFolders::ProfileRefusal(); !refusal.isEmpty())
        throw IOException(refusal, EACCES, path);
    // A pipe or anything else at the name is named, never waited on.
    const platform::RegularFile::Content content = platform::RegularFile::Read(path);
    if (content.found == platform::RegularFile::Found::Absent)
        return QByteArray();
    if (!content.Ok())
        throw IOException(QStringLiteral("Cannot open config.xml: ") + content.reason, content.error, path);
    return content.bytes;
}

QByteArray ConfigXmlListener::PortText() const
{
    // The port follows the last ":"; a bracketed IPv6 address without a port has its last ":"
    // inside the brackets.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || colon < address.lastIndexOf(QLatin1Char(']')))
        return QByteArray();
    return address.mid(colon + 1).toUtf8();
}

qint64 ConfigXmlListener::Port() const
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([0-9]+)"));
    const QRegularExpressionMatch match = leadingNumber.match(QString::fromUtf8(PortText()));
    const qint64 port = match.hasMatch() ? match.captured(1).toLongLong() : 0; // 0 when too long to be a number
    return (port >= 1 && port <= 65535) ? port : 0;
}

ConfigXmlListener ConfigXmlListenerOf(const QByteArray& xml)
{
    // No attribute's value counts here: a long one is left out rather than copied into the reader.
    return parseListener(XmlLongValues::Emptied(xml), false, nullptr);
}

ConfigXmlListener ConfigXmlDiagnosis(const QByteArray& xml, QString* damage)
{
    return parseListener(xml, true, damage);
}

ConfigXmlParses ConfigXmlParsesMade()
{
    return parsesMade();
}

QByteArray ExtractPortFromConfigXML(const QByteArray& xml)
{
    return ConfigXmlListenerOf(xml).PortText();
}

qint64 ApiPortFromConfigXML(const QByteArray& xml)
{
    return ConfigXmlListenerOf(xml).Port();
}

qint64 ConfigXmlApiPort()
{
    // The start-up asks at each change of the file and more often: a file of the size and times it
    // had when it was last read gives the port it gave then, unread. Only where it had not changed
    // for a while then: a file written again within the same moment may keep its size and times.
    static QMutex guard;
    static struct {
        QString path;
        qint64 size = -1;
        QDateTime modified;
        QDateTime changed;
        bool settled = false;
        qint64 port = 0;
    } last;
    try {
        const QString path = configXmlPath();
        const QFileInfo info(path);
        const qint64 size = info.isFile() ? info.size() : -1;
        const QDateTime modified = info.lastModified();
        const QDateTime changed = info.metadataChangeTime();
        QMutexLocker locked(&guard);
        if (last.settled && size >= 0 && path == last.path && size == last.size && modified == last.modified
            && changed == last.changed)
            return last.port;
        const bool settled = changed.isValid() && changed.msecsTo(QDateTime::currentDateTime()) > 2000;
        const qint64 port = ApiPortFromConfigXML(ReadConfigXML());
        last = {path, size, modified, changed, settled, port};
        return port;
    } catch (...) {
        return 0;
    }
}

QString ExtractApiKeyFromConfigXML(const QByteArray& xml)
{
    return ConfigXmlListenerOf(xml).apiKey;
}

bool SetApiPort()
{
    const qint64 port = ConfigXmlApiPort();
    mPort = port != 0 ? port : kDefaultApiPort;
    return port != 0;
}

void GetTavrindVersion()
{
    const QString program = QDir(platform::SpecialFolders::ApplicationSupport())
                                .filePath(kTavrindFolderName + QLatin1String("/bin/tavrind"));
    if (!QFileInfo(program).isFile())
        return;

    // Run only as checked, like every run of the daemon program.
    platform::CheckedProgram checked(program);
    if (!checked.Refusal().isEmpty()) {
        tavrindVersion.clear();
        throw RuntimeException(platform::CheckedProgram::DaemonProgramRefusal(checked.Refusal()),
                               platform::CheckedProgram::kDaemonProgramRefused, checked.Refusal());
    }
    const platform::CommandResult result = checked.Run({QStringLiteral("-version")}, 10000);
    if (!result.started || result.timedOut) {
        tavrindVersion.clear();
        throw RuntimeException(result.timedOut ? QStringLiteral("The daemon program did not answer -version in time")
                                               : QStringLiteral("The daemon program could not be started"),
                               result.timedOut ? 2 : 1, QString::fromUtf8(result.errorOutput));
    }
    if (result.exitCode != 0) {
        tavrindVersion.clear();
        return;
    }
    static const QRegularExpression versionPattern(QStringLiteral("(?<=^tavrind\\sv)([\\d]+\\.[\\d]+.[\\d]+)"));
    const QRegularExpressionMatch match = versionPattern.match(QString::fromUtf8(result.output));
    tavrindVersion = match.hasMatch() ? match.captured(0) : QString();
}

QString tavrinhost()
{
    return QStringLiteral("my");
}

QString kWebDomain()
{
    return QStringLiteral("tavrin.app");
}

QString kAdminPortalUrl()
{
    return QStringLiteral("https://") + tavrinhost() + QLatin1Char('.') + kWebDomain() + QLatin1Char('/');
}

} // namespace tavrin
