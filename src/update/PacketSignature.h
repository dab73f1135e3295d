#pragma once

#include <QByteArray>
#include <QString>

namespace Updater {

// The signed update packet: a first line "VANU " + the hexadecimal RSA signature of the body,
// a line break, then the body. Signatures are RSASSA-PKCS1-v1_5 over SHA-256 of the body's bytes.
class PacketSignature {
public:
    // Splits at the first CR or LF (CR LF counts as one); without a line break everything is the
    // first line and the body is empty.
    static void SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& body);
    // The body as received, then with every line break as LF, as CR and as CR LF.
    static QList<QByteArray> LineBreakForms(const QByteArray& body);
    // Whether the signature of data verifies with the PEM public key. Keys that are not RSA or
    // are shorter than 2048 bits never verify.
    static bool Verify(const QByteArray& data, const QByteArray& signature, const QString& publicKeyPem);
    // The size in bits of the PEM public key; 0 when it cannot be read.
    static int KeyBits(const QString& publicKeyPem);
};

} // namespace Updater
