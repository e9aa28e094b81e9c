#pragma once

#include <QByteArray>

// The P-256 key that signs a fabric's operational certificates.
class MatterKeypair
{
public:
    virtual ~MatterKeypair() = default;
    // X9.63 uncompressed: 0x04, X and Y.
    virtual const QByteArray& publicKey() const = 0;
    // ECDSA over SHA-256 of the message as r ‖ s; empty on failure.
    virtual QByteArray sign(const QByteArray& message) const = 0;
    // The 32-byte scalar, for a backend that issues certificates in a
    // process of its own; never logged or stored by it.
    virtual const QByteArray& privateKey() const = 0;
};
