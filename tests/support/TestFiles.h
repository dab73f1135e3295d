#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Small file chores of tests: a whole file's bytes, and a file written with its folders made.
class TestFiles {
public:
    // The file's bytes; empty when it cannot be read.
    static QByteArray Read(const QString& path);
    // Writes the bytes, making missing folders; executable adds the owner's execute bit.
    static bool Write(const QString& path, const QByteArray& bytes, bool executable = false);
    // The API key a daemon's config.xml holds; empty when there is none to read.
    static QString ApiKeyOf(const QString& configFile);
    // A daemon's config.xml that names this port for its interface, and nothing else.
    static QByteArray DaemonConfigWithPort(quint16 port);
};
