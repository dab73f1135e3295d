/*
 * Works on text alone and keeps no state. Parse turns the settings text into a map, FeedUrl joins
 * entries of that map into one address, and Displayable takes out the user info that FeedUrl may
 * have put in. The two LastUpdate checks search the single line that CommandLine builds from the
 * arguments.
 */
#include "update/UpdateSettings.h"

#include "common/RuntimeException.h"

#include <QUrl>

namespace tavrin {

QMap<QString, QString> UpdateSettings::Parse(const QString& text)
{
    QMap<QString, QString> settings;
    // Empty pieces are kept, so an empty text or a final carriage return adds an entry with an
    // empty key.
    const QStringList lines = text.split(QChar(13));
    for (const QString& line : lines) {
        // The value is everything after the first "=": a key's PEM text ends in "=" or "==".
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            settings.insert(line, QString());
        else
            settings.insert(line.left(equals), line.mid(equals + 1));
    }
    return settings;
}

QString UpdateSettings::FeedUrl(const QMap<QString, QString>& settings)
{
    // Only presence is checked: a line "json=" passes and adds nothing to the URL. The exception
    // names the first key found missing.
    for (const char* key : {"host", "path", "json"}) {
        if (!settings.contains(QLatin1String(key)))
            throw RuntimeException(QStringLiteral("The update settings have no \"%1\"").arg(QLatin1String(key)));
    }
    QString url = settings.value(QStringLiteral("protocol")) + QStringLiteral("://");
    // An absent key also gives an empty string, so without "auth" no "@" is written.
    const QString auth = settings.value(QStringLiteral("auth"));
    if (!auth.isEmpty())
        url += auth + QLatin1Char('@');
    url += settings.value(QStringLiteral("host")) + settings.value(QStringLiteral("path"))
           + settings.value(QStringLiteral("json"));
    return url;
}

QString UpdateSettings::Displayable(const QString& url)
{
    const QUrl parsed(url);
    if (parsed.isValid())
        return parsed.toString(QUrl::RemoveUserInfo);
    // Unparsable: still never show what stands before an "@" of the authority.
    const int scheme = url.indexOf(QStringLiteral("://"));
    const int start = scheme < 0 ? 0 : scheme + 3;
    const int at = url.lastIndexOf(QLatin1Char('@'));
    return at >= start ? url.left(start) + url.mid(at + 1) : url;
}

QString UpdateSettings::CommandLine(const QStringList& arguments)
{
    return arguments.join(QLatin1Char(' '));
}

std::optional<QString> UpdateSettings::LastUpdateSucceeded(const QStringList& arguments, int* bits)
{
    const QString line = CommandLine(arguments);
    const QString flag = QStringLiteral("--vanu-success");
    // "--vanu-success 2.4.1_64-bit" gives "2.4.1" and 64 bits. With nothing after the switch the
    // result is an empty version, not nullopt; without the switch bits is left untouched.
    const qsizetype at = line.indexOf(flag);
    if (at < 0)
        return std::nullopt;
    // The switch and the one blank after it; everything after that is the version.
    QString version = line.mid(at + flag.size() + 1).trimmed();
    int found = 0;
    const QString suffixes[] = {QStringLiteral("_32-bit"), QStringLiteral("_64-bit")};
    for (int i = 0; i < 2; ++i) {
        if (version.endsWith(suffixes[i], Qt::CaseInsensitive)) {
            version.chop(suffixes[i].size());
            found = i == 0 ? 32 : 64;
            break;
        }
    }
    if (bits)
        *bits = found;
    return version;
}

bool UpdateSettings::LastUpdateFailed(const QStringList& arguments)
{
    return CommandLine(arguments).contains(QStringLiteral("--vanu-fail"));
}

} // namespace tavrin
