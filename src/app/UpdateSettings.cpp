/*
 * Reads the update settings text into a map, builds the feed address from that map, and tells from
 * the command line how the last update ended. Parse comes first, since FeedUrl works on its map.
 * The built address can carry credentials, so Displayable gives a form without them. Nothing is
 * kept between calls.
 */
#include "app/UpdateSettings.h"

#include "common/RuntimeException.h"

#include <QUrl>

namespace tavrin {

QMap<QString, QString> UpdateSettings::Parse(const QString& text)
{
    QMap<QString, QString> settings;
    const QStringList lines = text.split(QChar(13));
    for (const QString& line : lines) {
        const QStringList fields = line.split(QLatin1Char('='));
        // A line without "=" gets an empty value, and a key that comes again replaces the earlier
        // one.
        settings.insert(fields.value(0), fields.value(1));
    }
    return settings;
}

QString UpdateSettings::FeedUrl(const QMap<QString, QString>& settings)
{
    for (const char* key : {"host", "path", "json"}) {
        if (!settings.contains(QLatin1String(key)))
            throw RuntimeException(QStringLiteral("The update settings have no \"%1\"").arg(QLatin1String(key)));
    }
    QString url = settings.value(QStringLiteral("protocol")) + QStringLiteral("://");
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

std::optional<QString> UpdateSettings::LastUpdateSucceeded(const QStringList& arguments)
{
    const int at = arguments.indexOf(QStringLiteral("--vanu-success"));
    if (at < 0)
        return std::nullopt;
    // A marker with nothing after it gives an empty string, not nullopt; "2.0.0_64-bit" after it
    // gives "2.0.0".
    QString version = arguments.mid(at + 1).join(QLatin1Char(' ')).trimmed();
    for (const QString& suffix : {QStringLiteral("_32-bit"), QStringLiteral("_64-bit")}) {
        if (version.endsWith(suffix))
            version.chop(suffix.size());
    }
    return version;
}

bool UpdateSettings::LastUpdateFailed(const QStringList& arguments)
{
    return arguments.contains(QStringLiteral("--vanu-fail"));
}

} // namespace tavrin
