#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// An RSA key pair made at test time (nothing private is ever stored), with the update packet
// form: "VANU " + hexadecimal RSASSA-PKCS1-v1_5/SHA-256 signature of the body, LF, the body.
class PacketSigner {
public:
    explicit PacketSigner(int bits = 2048);
    ~PacketSigner();
    PacketSigner(const PacketSigner&) = delete;
    PacketSigner& operator=(const PacketSigner&) = delete;

    bool isValid() const { return mKey != nullptr; }
    QString publicKeyPem() const;
    QByteArray sign(const QByteArray& data) const;
    // The packet for body, signed over signedForm (the body itself when empty).
    QByteArray packet(const QByteArray& body, const QByteArray& signedForm = {}) const;

private:
    struct evp_pkey_st* mKey = nullptr;
};
