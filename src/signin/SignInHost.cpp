/*
 * Derives the sign-in base URL from the environment or the built-in host, builds page addresses on
 * it and checks other URLs against it.
 */
#include "signin/SignInHost.h"

#include "common/ConnectionSettings.h"

#include <QUrlQuery>

namespace tavrin {

namespace {

int effectivePort(const QUrl& url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

} // namespace

QUrl SignInHost::DefaultBaseUrl()
{
    return QUrl(QStringLiteral("https://") + tavrinhost() + QLatin1Char('.') + kWebDomain());
}

QUrl SignInHost::BaseUrl()
{
    const QString configured = qEnvironmentVariable(kEnvironmentVariable).trimmed();
    if (configured.isEmpty())
        return DefaultBaseUrl();
    QUrl url(configured, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // "localhost:8500" ends up at the default too: it parses as scheme "localhost" with no host.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return DefaultBaseUrl();
    url.setPath(QString());
    url.setQuery(QString());
    url.setFragment(QString());
    url.setUserInfo(QString());
    return url;
}

QUrl SignInHost::PageUrl(const QString& path, qint64 secondsSinceEpoch)
{
    QUrl url = BaseUrl();
    // The path must start with "/": QUrl holds a relative path after a host to be invalid.
    url.setPath(path);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cachebust"), QString::number(secondsSinceEpoch));
    url.setQuery(query);
    return url;
}

bool SignInHost::IsSignInPage(const QUrl& url)
{
    // Worked out afresh on each call, so a changed environment variable changes the answer.
    const QUrl base = BaseUrl();
    return url.isValid() && url.scheme().compare(base.scheme(), Qt::CaseInsensitive) == 0
           && url.host().compare(base.host(), Qt::CaseInsensitive) == 0 && effectivePort(url) == effectivePort(base);
}

} // namespace tavrin
