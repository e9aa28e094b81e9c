#pragma once

#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QStringList>

// A self-signed P-256 certificate made at test time, for local TLS peers.
struct TlsIdentity
{
    QSslCertificate certificate;
    QSslKey key;

    // Subject alternative names: the given IP addresses and DNS names.
    static TlsIdentity generate(const QStringList& ipAddresses = {QStringLiteral("127.0.0.1")},
                                const QStringList& dnsNames = {QStringLiteral("localhost")});

    // Lowercase hex SHA-256 of the DER form, as pinned certificates are written.
    QString sha256Fingerprint() const;
    // A client configuration that trusts exactly this certificate.
    QSslConfiguration trustingClientConfiguration() const;
};
