/*
 * Builds an OpenSSL P-256 key pair from a raw scalar and signs messages with it. The constructor
 * checks the scalar, derives the public point and imports both as one key; a failed step throws,
 * so no half-built key object exists. sign() reports failure with an empty array instead and makes
 * its own context per call, so concurrent calls share only the finished key.
 */
#include "MatterSigningKey.h"

#include "MatterFailure.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace {

template <auto Free> struct Deleter
{
    template <typename T> void operator()(T* pointer) const { Free(pointer); }
};

[[noreturn]] void invalid()
{
    throw MatterFailure(QStringLiteral("Matter-Schlüssel ungültig."));
}

} // namespace

// Defined here because the header only forward-declares EVP_PKEY and does not include OpenSSL.
void MatterSigningKey::FreeKey::operator()(EVP_PKEY* key) const
{
    EVP_PKEY_free(key);
}

MatterSigningKey::MatterSigningKey(const QByteArray& raw)
{
    if (raw.size() != 32)
        invalid();
    const std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>> group(
        EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const std::unique_ptr<BIGNUM, Deleter<BN_clear_free>> scalar(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.constData()), 32, nullptr));
    if (!group || !scalar)
        invalid();
    // 1 ≤ d < n, or it is no private key of the curve.
    if (BN_is_zero(scalar.get()) || BN_cmp(scalar.get(), EC_GROUP_get0_order(group.get())) >= 0)
        invalid();
    // The public key is d·G, computed rather than passed in, so the two halves cannot disagree.
    const std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>> point(EC_POINT_new(group.get()));
    if (!point || EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, nullptr) != 1)
        invalid();
    // One format byte plus two coordinates of 32 bytes make 65.
    m_publicKey = QByteArray(65, '\0');
    if (EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED,
                           reinterpret_cast<unsigned char*>(m_publicKey.data()), 65, nullptr) != 65)
        invalid();

    // The builder refers to the pushed number and bytes until OSSL_PARAM_BLD_to_param copies them,
    // so scalar and m_publicKey must stay alive and unchanged up to there.
    const std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>> build(OSSL_PARAM_BLD_new());
    if (!build ||
        OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0) !=
            1 ||
        OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, m_publicKey.constData(),
                                         std::size_t(m_publicKey.size())) != 1)
        invalid();
    const std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>> params(OSSL_PARAM_BLD_to_param(build.get()));
    const std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>> context(
        EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    // Filled by EVP_PKEY_fromdata with a key the caller owns; m_key takes it over as soon as the
    // checks pass.
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_KEYPAIR, params.get()) != 1 || !key)
        invalid();
    m_key.reset(key);
    m_privateKey = raw;
}

MatterSigningKey::~MatterSigningKey() = default;

QByteArray MatterSigningKey::sign(const QByteArray& message) const
{
    const std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>> context(EVP_MD_CTX_new());
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, m_key.get()) != 1)
        return {};
    const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
    std::size_t length = 0;
    // A null buffer asks for the largest possible signature size. The second call lowers length to
    // the bytes really written, since DER length varies with r and s; the parser below therefore
    // gets length, not der.size().
    if (EVP_DigestSign(context.get(), nullptr, &length, data, std::size_t(message.size())) != 1)
        return {};
    QByteArray der(qsizetype(length), '\0');
    if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(der.data()), &length, data,
                       std::size_t(message.size())) != 1)
        return {};
    // DER SEQUENCE { r, s } into the fixed-width form.
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    // Parsing moves cursor forward, so it is a copy of the pointer and der keeps its start.
    const std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG_free>> signature(
        d2i_ECDSA_SIG(nullptr, &cursor, long(length)));
    if (!signature)
        return {};
    // Each number is padded on the left: an r of 31 bytes gets one zero in front, and s still
    // begins at byte 32. Both numbers are borrowed from signature.
    QByteArray raw(64, '\0');
    auto* out = reinterpret_cast<unsigned char*>(raw.data());
    if (BN_bn2binpad(ECDSA_SIG_get0_r(signature.get()), out, 32) != 32 ||
        BN_bn2binpad(ECDSA_SIG_get0_s(signature.get()), out + 32, 32) != 32)
        return {};
    return raw;
}
