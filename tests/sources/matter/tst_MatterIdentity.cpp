/*
 * Checks that created Matter identities and the keys derived from them obey their numeric and
 * format rules, and that anything malformed is refused. An identity comes from create(), its root
 * becomes a MatterSigningKey, and the key's signatures are checked by plain OpenSSL calls, so an
 * error in the signer cannot hide behind the same error in the verifier. The JSON slots take the
 * other path, from encode() to decode(). No slot depends on another, as each makes its own
 * identity or takes its input from a data table.
 */
#include "core/DataError.h"
#include "sources/matter/MatterFailure.h"
#include "sources/matter/MatterIdentity.h"
#include "sources/matter/MatterSigningKey.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <memory>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>

namespace {

// Verifies r ‖ s against the X9.63 public key with OpenSSL, independently of the signer.
bool verifies(const QByteArray& publicKey, const QByteArray& message, const QByteArray& raw)
{
    // A raw signature is two 32-byte numbers, so another length cannot be split below. Leaving
    // here also keeps the reads at bytes + 32 inside the array.
    if (raw.size() != 64)
        return false;
    OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, SN_X9_62_prime256v1, 0);
    // The builder keeps only a pointer to these bytes until OSSL_PARAM_BLD_to_param copies them,
    // so publicKey must stay unchanged until then.
    OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, publicKey.constData(),
                                     std::size_t(publicKey.size()));
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(context);
    EVP_PKEY_fromdata(context, &key, EVP_PKEY_PUBLIC_KEY, params);

    ECDSA_SIG* signature = ECDSA_SIG_new();
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    // set0 hands both numbers over to the signature, so ECDSA_SIG_free releases them and they must
    // not be freed on their own.
    ECDSA_SIG_set0(signature, BN_bin2bn(bytes, 32, nullptr), BN_bin2bn(bytes + 32, 32, nullptr));
    unsigned char* der = nullptr;
    // EVP_DigestVerify expects an ECDSA signature as DER, not as raw r ‖ s. With der null, i2d
    // allocates the buffer itself, hence the OPENSSL_free further down.
    const int derLength = i2d_ECDSA_SIG(signature, &der);

    EVP_MD_CTX* verify = EVP_MD_CTX_new();
    // Bytes that are not a point on the curve leave key null. The test for it comes first, so the
    // result is then false and the releases below still run.
    const bool ok = key && EVP_DigestVerifyInit(verify, nullptr, EVP_sha256(), nullptr, key) == 1 &&
                    EVP_DigestVerify(verify, der, std::size_t(derLength),
                                     reinterpret_cast<const unsigned char*>(message.constData()),
                                     std::size_t(message.size())) == 1;
    EVP_MD_CTX_free(verify);
    OPENSSL_free(der);
    ECDSA_SIG_free(signature);
    EVP_PKEY_free(key);
    EVP_PKEY_CTX_free(context);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(build);
    return ok;
}

// y ≤ p − y for the public point (0x04 ‖ X ‖ Y).
bool compact(const QByteArray& publicKey)
{
    EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    BIGNUM* p = BN_new();
    EC_GROUP_get_curve(group, p, nullptr, nullptr, nullptr);
    // Y starts at 33: one byte for the 0x04 prefix and 32 for X.
    BIGNUM* y = BN_bin2bn(reinterpret_cast<const unsigned char*>(publicKey.constData()) + 33, 32, nullptr);
    BIGNUM* minusY = BN_new();
    BN_sub(minusY, p, y);
    // Both y and p − y belong to the same X. With p = 23 as a small example, y = 5 passes because
    // 5 ≤ 18, while y = 18 fails because its partner is 5.
    const bool result = BN_cmp(y, minusY) <= 0;
    BN_free(minusY);
    BN_free(y);
    BN_free(p);
    EC_GROUP_free(group);
    return result;
}

} // namespace

class MatterIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void createdIdentitiesStayInRange()
    {
        // Without the rule on y, about half of all random keys would fail compact(). Forty rounds
        // make it practically impossible for a missing correction to go unnoticed.
        for (int i = 0; i < 40; ++i) {
            const MatterIdentity identity = MatterIdentity::create();
            QCOMPARE(identity.root.size(), 32);
            QCOMPARE(identity.ipk.size(), 16);
            QVERIFY(identity.fabric >= 1 && identity.fabric <= MatterIdentity::largestFabric);
            const MatterSigningKey key(identity.root);
            QCOMPARE(key.publicKey().size(), 65);
            QCOMPARE(key.publicKey().at(0), '\x04');
            QVERIFY(compact(key.publicKey()));
        }
    }

    void drawnIdentifiersStayInRange()
    {
        for (int i = 0; i < 2000; ++i) {
            // With a limit of 2 just two answers are allowed, so an off-by-one that yields 0 or 3
            // shows up quickly over 2000 draws. The limit itself counts as valid.
            const std::uint64_t small = MatterIdentity::drawIdentifier(2);
            QVERIFY(small == 1 || small == 2);
            const std::uint64_t node = MatterIdentity::drawIdentifier(0x00FFFFFFEFFFFFFFull);
            QVERIFY(node >= 1 && node <= 0x00FFFFFFEFFFFFFFull);
        }
    }

    void identityJsonKeepsTheFabricExactly()
    {
        MatterIdentity identity = MatterIdentity::create();
        // This value is 2^64 − 2^36 − 1. Doubles of that size lie 2048 apart, so a detour through
        // one would turn the final 879 into 880.
        identity.fabric = 0xFFFFFFEFFFFFFFFFull;
        const QByteArray bytes = identity.encode();
        QVERIFY(bytes.contains("\"fabric\":18446744004990074879"));
        QVERIFY(!bytes.contains(' '));
        QCOMPARE(MatterIdentity::decode(bytes), identity);
    }

    void identityJsonRefusesWrongShapes_data()
    {
        // Each row spoils one thing and keeps the rest valid, so a refusal can be traced to that
        // field. In "short ipk", AAAA is proper base64 but gives 3 bytes instead of 16.
        QTest::addColumn<QByteArray>("json");
        const QByteArray root = QByteArray(32, 'r').toBase64();
        const QByteArray ipk = QByteArray(16, 'i').toBase64();
        QTest::newRow("no fabric") << "{\"root\":\"" + root + "\",\"ipk\":\"" + ipk + "\"}";
        QTest::newRow("fabric as text")
            << "{\"root\":\"" + root + "\",\"ipk\":\"" + ipk + "\",\"fabric\":\"1\"}";
        QTest::newRow("short ipk") << "{\"root\":\"" + root + "\",\"ipk\":\"AAAA\",\"fabric\":1}";
        QTest::newRow("root not base64") << "{\"root\":\"!!\",\"ipk\":\"" + ipk + "\",\"fabric\":1}";
    }
    void identityJsonRefusesWrongShapes()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(DataError, MatterIdentity::decode(json));
    }

    void signaturesVerify()
    {
        const MatterSigningKey key(MatterIdentity::create().root);
        // The messages cover no input at all, a short text and one much longer than a SHA-256
        // block of 64 bytes.
        for (const QByteArray& message :
             {QByteArray(), QByteArray("operational certificate"), QByteArray(5000, 'x')}) {
            const QByteArray signature = key.sign(message);
            QCOMPARE(signature.size(), 64);
            QVERIFY(verifies(key.publicKey(), message, signature));
            // One byte appended must break the signature. This also proves that verifies() can say
            // no.
            QVERIFY(!verifies(key.publicKey(), message + 'x', signature));
        }
    }

    void onlyValidScalarsMakeAKey_data()
    {
        // The first two rows miss the length of 32 on either side. The other two have the right
        // length but lie outside 1 to n − 1, where n is the order of P-256: zero is below it and
        // 32 bytes of 0xFF above it.
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("31 bytes") << QByteArray(31, '\x01');
        QTest::newRow("33 bytes") << QByteArray(33, '\x01');
        QTest::newRow("zero") << QByteArray(32, '\0');
        QTest::newRow("above the order") << QByteArray(32, '\xff');
    }
    void onlyValidScalarsMakeAKey()
    {
        QFETCH(QByteArray, raw);
        try {
            MatterSigningKey key(raw);
            // QFAIL leaves the slot, so the message is compared only when the constructor has
            // thrown.
            QFAIL("accepted");
        } catch (const MatterFailure& failure) {
            QCOMPARE(failure.message(), QStringLiteral("Matter-Schlüssel ungültig."));
        }
    }
};

ENLUMO_TEST(MatterIdentityTest)
#include "tst_MatterIdentity.moc"
