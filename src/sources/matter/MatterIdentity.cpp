/*
 * Creates the secrets of a fabric and carries them to and from JSON: a P-256 scalar, 16 random
 * bytes and a random fabric number. create() draws all three afresh, so a stored identity must be
 * decoded, not created again. decode() checks types and lengths; the scalar's range is checked
 * when a MatterSigningKey is built from it.
 */
#include "MatterIdentity.h"

#include "MatterFailure.h"
#include "core/DataError.h"

#include <QRandomGenerator>
#include <memory>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rand.h>
#include <random>

namespace {

// Binds an OpenSSL free function to a unique_ptr at compile time. A unique_ptr skips the deleter
// for null, so a failed allocation needs no cleanup.
template <auto Free> struct Deleter
{
    template <typename T> void operator()(T* pointer) const { Free(pointer); }
};
using Group = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using Point = std::unique_ptr<EC_POINT, Deleter<EC_POINT_free>>;
using Number = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using Context = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;

[[noreturn]] void keyFailed()
{
    throw MatterFailure(QStringLiteral("Matter-Schlüssel ungültig."));
}

// A P-256 scalar whose public point has the smaller of y and p − y: where
// d·G has the larger one, (n − d)·G = −(d·G) has the smaller.
QByteArray compactRootKey()
{
    const Group group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const Context context(BN_CTX_new());
    const Number d(BN_new()), x(BN_new()), y(BN_new()), p(BN_new()), minusY(BN_new());
    if (!group || !context || !d || !x || !y || !p || !minusY)
        keyFailed();
    // Borrowed from the group: it must not be freed here and is valid only while the group lives.
    const BIGNUM* order = EC_GROUP_get0_order(group.get());
    // The draw lies in 0 … n − 1. Zero would give the point at infinity, which has no coordinates,
    // so it is drawn again.
    do {
        if (BN_priv_rand_range(d.get(), order) != 1)
            throw MatterFailure(QStringLiteral("Sichere Zufallswerte nicht verfügbar."));
    } while (BN_is_zero(d.get()));
    const Point point(EC_POINT_new(group.get()));
    if (!point || EC_POINT_mul(group.get(), point.get(), d.get(), nullptr, nullptr, context.get()) != 1 ||
        EC_POINT_get_affine_coordinates(group.get(), point.get(), x.get(), y.get(), context.get()) != 1 ||
        EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, context.get()) != 1 ||
        BN_sub(minusY.get(), p.get(), y.get()) != 1)
        keyFailed();
    // With small numbers, p = 23 and y = 15 give minusY = 8; 15 > 8, so d becomes n − d and the
    // public y becomes 8. The two are never equal, because p is odd.
    if (BN_cmp(y.get(), minusY.get()) > 0 && BN_sub(d.get(), order, d.get()) != 1)
        keyFailed();
    // Padded on the left with zeros: a scalar that fits in 31 bytes must still fill 32, the length
    // decode() demands.
    QByteArray raw(32, '\0');
    if (BN_bn2binpad(d.get(), reinterpret_cast<unsigned char*>(raw.data()), 32) != 32)
        keyFailed();
    return raw;
}

QByteArray requireBase64(const ExactJson::Value& json, const char* key, qsizetype size)
{
    // Without the abort option Qt skips invalid characters, and damaged text could still decode to
    // something.
    const auto decoded = QByteArray::fromBase64Encoding(ExactJson::requireString(json, key).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        throw DataError::schema(
            QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(QString::fromUtf8(key)));
    return decoded.decoded;
}

} // namespace

std::uint64_t MatterIdentity::drawIdentifier(std::uint64_t largest)
{
    // The distribution rejects rather than folds, so there is no modulo bias.
    std::uniform_int_distribution<std::uint64_t> range(1, largest);
    // The lower bound of 1 keeps zero out of the results; largest must be at least 1, or the range
    // is invalid.
    return range(*QRandomGenerator::system());
}

MatterIdentity MatterIdentity::create()
{
    QByteArray ipk(16, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(ipk.data()), int(ipk.size())) != 1)
        throw MatterFailure(QStringLiteral("Sichere Zufallswerte nicht verfügbar."));
    MatterIdentity identity;
    identity.root = compactRootKey();
    identity.ipk = ipk;
    identity.fabric = drawIdentifier(largestFabric);
    return identity;
}

QByteArray MatterIdentity::encode() const
{
    ExactJson::Value json = ExactJson::Value::object();
    json["root"] = root.toBase64().toStdString();
    json["ipk"] = ipk.toBase64().toStdString();
    // Stays an unsigned integer, since values up to largestFabric exceed 2^53, beyond which a
    // double no longer holds each integer exactly.
    json["fabric"] = fabric;
    return ExactJson::write(json);
}

MatterIdentity MatterIdentity::decode(const QByteArray& bytes)
{
    const ExactJson::Value json = ExactJson::parse(bytes);
    ExactJson::requireObject(json);
    MatterIdentity identity;
    identity.root = requireBase64(json, "root", 32);
    identity.ipk = requireBase64(json, "ipk", 16);
    identity.fabric = ExactJson::requireUnsigned(json, "fabric");
    return identity;
}
