#include "common/ConnectionSettings.h"

#include "common/IOException.h"
#include "platform/CheckedProgram.h"
#include "platform/RegularFile.h"
#include "platform/SpecialFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace tavrin {

namespace {

const QString kTavrindFolderName = QStringLiteral("com.tavrin.tavrind");

// The daemon's REST listener as config.xml gives it: the address and the API key, both from the
// same gui element of the root, the one the daemon goes by (a later element of a name replaces an
// earlier one as the daemon reads its file). Parsed as XML, so that a comment holding an old gui
// element, a CDATA section or an entity reads as the daemon reads it. A text that is not
// well-formed XML gives nothing: the daemon cannot read it either.
struct GuiListener {
    QString address;
    QString apiKey;
};

GuiListener guiListener(const QByteArray& xml)
{
    QXmlStreamReader reader(xml);
    GuiListener found;
    GuiListener current;
    bool inGui = false;
    bool addressSeen = false;
    bool keySeen = false;
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (depth == 2 && reader.name() == QLatin1String("gui")) {
                inGui = true;
                current = {};
                addressSeen = keySeen = false;
            } else if (inGui && depth == 3 && reader.name() == QLatin1String("address") && !addressSeen) {
                addressSeen = true;
                current.address = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                --depth;
            } else if (inGui && depth == 3 && reader.name() == QLatin1String("apikey") && !keySeen) {
                keySeen = true;
                current.apiKey = reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed();
                --depth;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == 2 && inGui) {
                inGui = false;
                found = current;
            }
            --depth;
        }
    }
    if (reader.hasError())
        return {};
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

QByteArray ExtractPortFromConfigXML(const QByteArray& xml)
{
    const QString address = guiListener(xml).address;
    // The port follows the last ":"; a bracketed IPv6 address without a port has its last ":"
    // inside the brackets.
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    if (colon < 0 || colon < address.lastIndexOf(QLatin1Char(']')))
        return QByteArray();
    return address.mid(colon + 1).toUtf8();
}

qint64 ApiPortFromConfigXML(const QByteArray& xml)
{
    static const QRegularExpression leadingNumber(QStringLiteral("^\\s*([0-9]+)"));
    const QRegularExpressionMatch match = leadingNumber.match(QString::fromUtf8(ExtractPortFromConfigXML(xml)));
    const qint64 port = match.hasMatch() ? match.captured(1).toLongLong() : 0; // 0 when too long to be a number
    return (port >= 1 && port <= 65535) ? port : 0;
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
    return guiListener(xml).apiKey;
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
