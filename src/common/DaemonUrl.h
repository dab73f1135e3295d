#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

namespace tavrin {

// The URL of one path on the daemon's REST interface, made once and made again only when the
// connection settings (scheme, host, port) have changed since: a poller asks for the same URL
// every few seconds, and parsing it each time is wasted work.
class DaemonUrl {
public:
    explicit DaemonUrl(QString path);

    // The URL for the connection settings as they are now.
    const QUrl& Get();
    // Changes whenever Get makes the URL anew, so a caller can keep what it builds on it.
    quint64 Version() const { return mVersion; }

private:
    QString mPath;
    bool mMadeSSL = false;
    QString mMadeHost;
    qint64 mMadePort = 0;
    quint64 mVersion = 0;
    QUrl mUrl;
};

} // namespace tavrin
