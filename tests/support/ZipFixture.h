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
        quint32 mode = 0;          // Unix mode with its type bits; 0: by the kind above
        quint8 hostSystem = 3;     // the system the entry says it was made on (3: Unix)
    };
    static QByteArray Make(const QList<Entry>& entries);
    static bool Write(const QString& path, const QList<Entry>& entries);
};
