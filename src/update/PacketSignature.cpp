#include "update/PacketSignature.h"

#include <QList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace Updater {

namespace {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key readKey(const QString& publicKeyPem)
{
    const QByteArray pem = publicKeyPem.trimmed().toLatin1();
    if (pem.isEmpty())
        return nullptr;
    BIO* bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
    if (!bio)
        return nullptr;
    Key key(PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr));
    BIO_free(bio);
    return key;
}

QByteArray withLineBreaks(const QByteArray& body, const QByteArray& lineBreak)
{
    QByteArray out;
    out.reserve(body.size() + body.size() / 16);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const char ch = body.at(i);
        if (ch == '\r') {
            out += lineBreak;
            if (i + 1 < body.size() && body.at(i + 1) == '\n')
                ++i;
        } else if (ch == '\n') {
            out += lineBreak;
        } else {
            out += ch;
        }
    }
    return out;
}

} // namespace

void PacketSignature::SeparatePacket(const QByteArray& packet, QByteArray& firstLine, QByteArray& body)
{
    qsizetype end = 0;
    while (end < packet.size() && packet.at(end) != '\r' && packet.at(end) != '\n')
        ++end;
    if (end == packet.size()) {
        firstLine = packet;
        body.clear();
        return;
    }
    firstLine = packet.left(end);
    qsizetype start = end + 1;
    if (packet.at(end) == '\r' && start < packet.size() && packet.at(start) == '\n')
        ++start;
    body = packet.mid(start);
}

QList<QByteArray> PacketSignature::LineBreakForms(const QByteArray& body)
{
    return {body, withLineBreaks(body, "\n"), withLineBreaks(body, "\r"), withLineBreaks(body, "\r\n")};
}

int PacketSignature::KeyBits(const QString& publicKeyPem)
{
    const Key key = readKey(publicKeyPem);
    return key ? EVP_PKEY_get_bits(key.get()) : 0;
}

bool PacketSignature::Verify(const QByteArray& data, const QByteArray& signature, const QString& publicKeyPem)
{
    const Key key = readKey(publicKeyPem);
    if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA || EVP_PKEY_get_bits(key.get()) < 2048)
        return false;
    if (signature.isEmpty())
        return false;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context)
        return false;
    bool verified = false;
    if (EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key.get()) == 1) {
        verified = EVP_DigestVerify(context, reinterpret_cast<const unsigned char*>(signature.constData()),
                                    size_t(signature.size()), reinterpret_cast<const unsigned char*>(data.constData()),
                                    size_t(data.size()))
                   == 1;
    }
    EVP_MD_CTX_free(context);
    return verified;
}

} // namespace Updater
