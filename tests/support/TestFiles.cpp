/*
 * Reads and writes whole files for tests, and makes or searches the daemon's configuration as
 * plain text without an XML parser.
 */
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QByteArray TestFiles::Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestFiles::Write(const QString& path, const QByteArray& bytes, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // An existing file is replaced, and a short write counts as failure.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closed first, so the bytes are flushed and no writing handle is left when the program is
    // run.
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return true;
}

QString TestFiles::ApiKeyOf(const QString& configFile)
{
    static const QRegularExpression key(QStringLiteral("<apikey>([^<]+)</apikey>"));
    // An unreadable file reads as empty and so gives no key.
    return key.match(QString::fromUtf8(Read(configFile))).captured(1);
}

QByteArray TestFiles::DaemonConfigWithPort(quint16 port)
{
    return QStringLiteral("<configuration version=\"37\">\n    <gui enabled=\"true\" tls=\"false\">\n"
                          "        <address>127.0.0.1:%1</address>\n    </gui>\n</configuration>\n")
        .arg(port)
        .toUtf8();
}
