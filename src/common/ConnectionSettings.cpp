#include "common/ConnectionSettings.h"

#include "common/IOException.h"
#include "platform/CheckedProgram.h"
#include "platform/RegularFile.h"
#include "platform/SpecialFolders.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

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

private:
    const QByteArray& mText;
    qsizetype mByte = 0;
    qint64 mUnits = 0;
};

ConfigXmlListener parseListener(const QByteArray& xml, bool whole, QString* damage)
{
    // Through a device, so that the reader decodes the text as it goes rather than all of it first.
    QBuffer buffer;
    buffer.setData(xml);
    buffer.open(QIODevice::ReadOnly);
    QXmlStreamReader reader(&buffer);
    ConfigXmlListener found;
    // The rest of the text can be looked through for "<gui" as bytes only when its bytes are the
    // characters the reader reads: UTF-8, no entities of its own that could stand for elements.
    bool mayStop = !whole;
    ByteOffset offset(xml);
    qsizetype nextGui = 0;
    bool stopped = false;
    bool inGui = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartDocument) {
            const QStringView encoding = reader.documentEncoding();
            if (!encoding.isEmpty() && encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
                mayStop = false;
        } else if (token == QXmlStreamReader::DTD) {
            if (!reader.entityDeclarations().isEmpty())
                mayStop = false;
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
                // there is this element's own end, which holds no "<gui".
                const qsizetype here = qMax<qsizetype>(0, offset.At(reader.characterOffset()) - 16);
                if (mayStop && nextGui <= here) {
                    nextGui = xml.indexOf("<gui", here);
                    if (nextGui < 0) {
                        stopped = true;
                        break;
                    }
                }
            }
            --depth;
        }
    }
    ConfigXmlParses& made = parsesMade();
    ++made.parses;
    made.characters += reader.characterOffset();
    if (!stopped && reader.hasError()) {
        if (damage)
            *damage = QStringLiteral("%1 (line %2, column %3)")
                          .arg(reader.errorString())
                          .arg(reader.lineNumber())
                          .arg(reader.columnNumber());
        return {};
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

QByteArray ReadConfigXML()
{
    const QString folder = GetTavrindFolder();
    if (folder.isEmpty())
        return QByteArray();
    const QString path = QDir(folder).filePath(QStringLiteral("config.xml"));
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
    return parseListener(xml, false, nullptr);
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
    try {
        return ApiPortFromConfigXML(ReadConfigXML());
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
