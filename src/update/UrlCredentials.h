#pragma once

#include <QByteArray>
#include <QString>

namespace Updater {

// A URL with its "name:password@" part taken out. Credentials are kept only to answer the
// server's authentication request; they never travel in the URL and never over plain HTTP.
struct UrlCredentials {
    QString url;           // the URL without the credentials (unchanged when there were none)
    QByteArray username;   // percent-decoded; empty when the URL carried none
    QByteArray password;
    bool hasCredentials = false;

    static UrlCredentials Split(const QString& url);
    // "https://" at the start, in any letter case, after blanks.
    static bool IsSecure(const QString& url);
};

} // namespace Updater
