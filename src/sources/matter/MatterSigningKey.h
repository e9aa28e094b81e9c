#pragma once

#include "platform/matter/MatterKeypair.h"

#include <QByteArray>
#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

// The fabric's root P-256 key, which signs the operational certificates.
// Only reads its key after construction, so any thread may use it.
class MatterSigningKey : public MatterKeypair
{
public:
    // From the 32-byte scalar; throws MatterFailure("Matter-Schlüssel ungültig.")
    // for anything else.
    explicit MatterSigningKey(const QByteArray& raw);
    ~MatterSigningKey() override;
    MatterSigningKey(const MatterSigningKey&) = delete;
    MatterSigningKey& operator=(const MatterSigningKey&) = delete;

    // 0x04, X and Y of 32 bytes each.
    const QByteArray& publicKey() const override { return m_publicKey; }
    // ECDSA P-256 over SHA-256 of the message, as r ‖ s of 32 bytes each;
    // empty when signing fails.
    QByteArray sign(const QByteArray& message) const override;
    const QByteArray& privateKey() const override { return m_privateKey; }

private:
    struct FreeKey
    {
        void operator()(EVP_PKEY* key) const;
    };
    std::unique_ptr<EVP_PKEY, FreeKey> m_key;
    QByteArray m_publicKey;
    QByteArray m_privateKey;
};
