/*
 * Makes an RSA key with OpenSSL, gives out its public half as PEM text, and signs data for update
 * packets. packet() joins the header, the signature from sign() in hexadecimal, and the body.
 */
#include "support/PacketSigner.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

PacketSigner::PacketSigner(int bits)
{
    // Null when no key could be made, which isValid() reports.
    mKey = EVP_RSA_gen(static_cast<unsigned int>(bits));
}

PacketSigner::~PacketSigner()
{
    EVP_PKEY_free(mKey);
}

QString PacketSigner::publicKeyPem() const
{
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, mKey);
    char* data = nullptr;
    // data points into the BIO's own memory, so the text must be copied before BIO_free.
    const long size = BIO_get_mem_data(bio, &data);
    const QString pem = QString::fromLatin1(data, size);
    BIO_free(bio);
    return pem;
}

QByteArray PacketSigner::sign(const QByteArray& data) const
{
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    size_t length = 0;
    QByteArray signature;
    // Without an output buffer, EVP_DigestSign only reports the largest size the signature can
    // have: 256 bytes for a 2048-bit key.
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, mKey) == 1
        && EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(data.constData()),
                          size_t(data.size())) == 1) {
        signature.resize(qsizetype(length));
        // length goes in as the room there is and comes out as the bytes written, hence the second
        // resize. A failure leaves the signature empty.
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(data.constData()), size_t(data.size())) != 1)
            signature.clear();
        else
            signature.resize(qsizetype(length));
    }
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray PacketSigner::packet(const QByteArray& body, const QByteArray& signedForm) const
{
    // With a signedForm that differs from body, the signature covers other bytes than the packet
    // carries.
    return "VANU " + sign(signedForm.isEmpty() ? body : signedForm).toHex() + "\n" + body;
}
