/*
 * Builds a throwaway key and self-signed certificate with OpenSSL and hands them to Qt as PEM text
 * through memory buffers. Any failure that is checked ends the process through qFatal, so callers
 * need no error path. The other two methods derive a fingerprint and a client configuration from
 * the certificate held.
 */
#include "TlsIdentity.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <memory>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

// Makes an OpenSSL free function part of the type, so the owning pointers below release their
// objects on every return.
template <typename T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;

QByteArray drain(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // Copies the bytes, since the buffer belongs to the BIO and goes with it.
    return QByteArray(data, int(size));
}

void addExtension(X509* cert, int nid, const QByteArray& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject, as it signs itself.
    X509V3_set_ctx(&context, cert, cert, nullptr, nullptr, 0);
    Extension extension(X509V3_EXT_conf_nid(nullptr, &context, nid, value.constData()));
    // X509_add_ext stores a copy, so the extension made here is still freed by its owner; -1
    // appends it.
    if (!extension || !X509_add_ext(cert, extension.get(), -1))
        qFatal("cannot add certificate extension %d", nid);
}

} // namespace

TlsIdentity TlsIdentity::generate(const QStringList& ipAddresses, const QStringList& dnsNames)
{
    Key key(EVP_EC_gen("P-256"));
    Cert cert(X509_new());
    if (!key || !cert)
        qFatal("cannot generate a test key");

    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    RAND_bytes(serial, sizeof serial);
    // The shift clears the top bit, so the serial fits a positive 64-bit number:
    // 0xFFFFFFFFFFFFFFFF becomes 0x7FFFFFFFFFFFFFFF.
    ASN1_INTEGER_set_uint64(X509_get_serialNumber(cert.get()), qFromUnaligned<quint64>(serial) >> 1);
    // Starting an hour back tolerates a peer whose clock is slightly behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 86400);
    X509_set_pubkey(cert.get(), key.get());

    X509_NAME* name = X509_get_subject_name(cert.get());
    // The defaults give "localhost"; without DNS names the first IP address is used.
    const QByteArray commonName = (dnsNames.isEmpty() ? ipAddresses.value(0) : dnsNames.first()).toUtf8();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);

    QStringList alternatives;
    for (const QString& ip : ipAddresses)
        alternatives << QStringLiteral("IP:") + ip;
    for (const QString& dns : dnsNames)
        alternatives << QStringLiteral("DNS:") + dns;
    addExtension(cert.get(), NID_subject_alt_name, alternatives.join(QLatin1Char(',')).toUtf8());
    // Marked as an authority, so a client can hold it as the root of its own chain.
    addExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    addExtension(cert.get(), NID_ext_key_usage, "serverAuth");
    // Comes after every field and extension, because the signature covers them all.
    if (!X509_sign(cert.get(), key.get(), EVP_sha256()))
        qFatal("cannot sign the test certificate");

    Bio certPem(BIO_new(BIO_s_mem()));
    Bio keyPem(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certPem.get(), cert.get());
    PEM_write_bio_PrivateKey(keyPem.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);

    TlsIdentity identity;
    identity.certificate = QSslCertificate(drain(certPem.get()), QSsl::Pem);
    identity.key = QSslKey(drain(keyPem.get()), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (identity.certificate.isNull() || identity.key.isNull())
        qFatal("Qt cannot read the generated test certificate");
    return identity;
}

QString TlsIdentity::sha256Fingerprint() const
{
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

QSslConfiguration TlsIdentity::trustingClientConfiguration() const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default authorities instead of adding to them.
    configuration.setCaCertificates({certificate});
    return configuration;
}
