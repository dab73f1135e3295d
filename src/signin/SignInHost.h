#pragma once

#include <QString>
#include <QUrl>

namespace tavrin {

// Where the service's sign-in pages live. The built-in host is "https://" + tavrinhost() + "." +
// the web domain; the environment variable TAVRIN_SIGNIN_BASE_URL (such as
// "http://127.0.0.1:8500") replaces it, which the demo and the tests use.
class SignInHost {
public:
    static constexpr const char* kEnvironmentVariable = "TAVRIN_SIGNIN_BASE_URL";

    // Scheme, host and port of the sign-in pages, without a path. An override that is not an
    // absolute http or https URL is ignored.
    static QUrl BaseUrl();
    static QUrl DefaultBaseUrl();

    // A sign-in page: the base URL, the path and "?cachebust=" + the seconds since 1970.
    static QUrl PageUrl(const QString& path, qint64 secondsSinceEpoch);

    // True when the URL is on the configured sign-in host: same scheme, host and port. Only such
    // pages may hand a device token or an e-mail address to the application.
    static bool IsSignInPage(const QUrl& url);
};

} // namespace tavrin
