/*
 * Takes a name and password out of a web address with one pattern match and, separately, tests an
 * address for the https scheme.
 */
#include "update/UrlCredentials.h"

#include <QRegularExpression>

namespace Updater {

UrlCredentials UrlCredentials::Split(const QString& url)
{
    UrlCredentials result;
    result.url = url;
    // The name needs at least one character, the password may be empty. A literal ":", "/", blank
    // or "@" in either one prevents a match.
    static const QRegularExpression pattern(QStringLiteral("^(https?://)([^:/\\x20@]+):([^:/\\x20@]*)@(.*)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = pattern.match(url);
    if (!match.hasMatch())
        return result;
    // Decoding follows the split, so "p%40q" becomes "p@q" without its "@" being taken for the
    // separator.
    result.username = QByteArray::fromPercentEncoding(match.captured(2).toUtf8());
    result.password = QByteArray::fromPercentEncoding(match.captured(3).toUtf8());
    result.url = match.captured(1) + match.captured(4);
    result.hasCredentials = true;
    return result;
}

bool UrlCredentials::IsSecure(const QString& url)
{
    return url.trimmed().left(8).compare(QLatin1String("https://"), Qt::CaseInsensitive) == 0;
}

} // namespace Updater
