/*
 * Builds a zip archive in memory, without compression, and can put it in a file. Each entry's
 * local header, name and data go to the output at once, while its central directory record gathers
 * in a second buffer. That buffer follows the last entry, and the end record then tells where it
 * starts. Names are written just as given.
 */
#include "support/ZipFixture.h"

#include <QFile>

namespace {

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        // The cast matters where char is signed: a byte such as 0x80 would otherwise widen to
        // 0xFFFFFF80 and flip the upper bits too.
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put16(QByteArray& out, quint32 value)
{
    // Low byte first, as zip wants: 0x0800 becomes 00 08.
    out.append(char(value & 0xFF)).append(char((value >> 8) & 0xFF));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

} // namespace

QByteArray ZipFixture::Make(const QList<Entry>& entries)
{
    QByteArray out;
    QByteArray directory;
    for (const Entry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        const quint32 crc = crc32(entry.data);
        // Taken before the header is appended, as the directory record must point at the header's
        // first byte.
        const quint32 offset = quint32(out.size());
        put32(out, 0x04034b50);
        put16(out, 10);          // version needed
        put16(out, 0x0800);      // UTF-8 names
        put16(out, 0);           // stored
        put16(out, 0);
        put16(out, 0x21);        // 1980-01-01
        put32(out, crc);
        put32(out, quint32(entry.data.size()));
        put32(out, quint32(entry.data.size()));
        put16(out, quint32(name.size()));
        put16(out, 0);
        out += name;
        out += entry.data;

        // An explicit mode wins, then link before folder.
        const quint32 mode = entry.mode ? entry.mode : entry.isLink ? 0120777 : entry.isFolder ? 040755 : 0100644;
        put32(directory, 0x02014b50);
        put16(directory, (quint32(entry.hostSystem) << 8) | 30);   // made by
        put16(directory, 10);
        put16(directory, 0x0800);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0x21);
        put32(directory, crc);
        put32(directory, quint32(entry.data.size()));
        put32(directory, quint32(entry.data.size()));
        put16(directory, quint32(name.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        // The Unix mode fills the upper half: a plain file's 0100644 gives 0x81A40000. A folder
        // also gets the DOS folder bit.
        put32(directory, (mode << 16) | (entry.isFolder ? 0x10 : 0));
        put32(directory, offset);
        directory += name;
    }
    // Must be read before the directory is appended.
    const quint32 directoryOffset = quint32(out.size());
    out += directory;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, directoryOffset);
    put16(out, 0);
    return out;
}

bool ZipFixture::Write(const QString& path, const QList<Entry>& entries)
{
    QFile file(path);
    const QByteArray bytes = Make(entries);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
