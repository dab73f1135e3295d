#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes small zip archives byte by byte (stored, Unix attributes), so a test can hold names and
// links that the zip tool would never write, such as "../x", "/abs" or a link to "/etc".
class ZipFixture {
public:
    struct Entry {
        QString name;
        QByteArray data;      // a link's target for links
        bool isLink = false;
        bool isFolder = false;
    };
    static QByteArray Make(const QList<Entry>& entries);
    static bool Write(const QString& path, const QList<Entry>& entries);
};
