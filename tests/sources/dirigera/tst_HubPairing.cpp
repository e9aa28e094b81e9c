/*
 * Checks the building blocks of the pairing, which follows OAuth with PKCE: random bytes become a
 * verifier, the verifier a challenge, the challenge a path, and code and verifier the form that
 * asks for the token. The answers of the hub are then read from raw JSON. All of it works on
 * values passed in, so no hub, network or stored state is needed and the tests may run in any
 * order.
 */
#include "core/JsonError.h"
#include "sources/dirigera/HubPairing.h"
#include "support/TestRegistry.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>

class HubPairingTest : public QObject
{
    Q_OBJECT

private slots:
    // The example of RFC 7636, appendix B.
    void matchesTheS256ExampleOfTheStandard()
    {
        // Kept as int and cast one by one, since values above 127, such as 223, do not fit a
        // signed char in a braced list.
        const QList<int> octets{116, 24,  223, 180, 151, 153, 224, 37,  79, 250, 96, 125, 216, 173, 187, 186,
                                22,  212, 37,  77,  105, 214, 191, 240, 91, 88,  5,  88,  83,  132, 141, 121};
        QByteArray random;
        for (int octet : octets)
            random.append(char(octet));
        const QString verifier = HubPairing::verifier(random);
        QCOMPARE(verifier, QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
        QCOMPARE(HubPairing::challenge(verifier),
                 QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
    }

    void makesUrlSafeVerifiersAndChallenges()
    {
        const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9_-]+$"));
        for (int round = 0; round < 50; ++round) {
            QByteArray random(HubPairing::verifierBytes, Qt::Uninitialized);
            for (char& byte : random)
                byte = char(QRandomGenerator::global()->bounded(256));
            const QString verifier = HubPairing::verifier(random);
            const QString challenge = HubPairing::challenge(verifier);
            // Base64 without padding: 86 characters hold 64 bytes (512 bits at 6 bits each,
            // rounded up), and 43 hold the 32 bytes of a SHA-256 digest.
            QCOMPARE(verifier.size(), 86);
            QCOMPARE(challenge.size(), 43);
            QVERIFY(alphabet.match(verifier).hasMatch());
            QVERIFY(alphabet.match(challenge).hasMatch());
            // Decoding returns the same bytes, so the verifier carries all the randomness it was
            // given.
            QCOMPARE(QByteArray::fromBase64(verifier.toLatin1(), QByteArray::Base64UrlEncoding), random);
        }
    }

    void asksWithTheFixedAudience()
    {
        // The sample holds "-" and "_", the two special characters of the URL-safe alphabet, which
        // must arrive unescaped.
        const QString path = HubPairing::authorizePath(QStringLiteral("abc-_"));
        QCOMPARE(path, QStringLiteral("oauth/authorize?audience=homesmart.local&response_type=code&"
                                      "code_challenge_method=S256&code_challenge=abc-_"));
    }

    // A server reads "+" as a blank and splits at "&" and "=", so all three are encoded.
    void encodesTheTokenFormAsAQuery()
    {
        const QByteArray body =
            HubPairing::formBody(HubPairing::tokenForm(QStringLiteral("a+b&c=d ä/"), QStringLiteral("v-_")));
        // The blank becomes %20 and "ä" its two UTF-8 bytes, while the unreserved "-" and "_" of
        // the verifier stay as they are.
        QCOMPARE(body, QByteArray("code=a%2Bb%26c%3Dd%20%C3%A4%2F&name=Enlumo&grant_type=authorization_code&"
                                  "code_verifier=v-_"));
        QUrlQuery decoded(QString::fromLatin1(body));
        QCOMPARE(decoded.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded),
                 QStringLiteral("a+b&c=d ä/"));
    }

    void readsTheAnswers_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<std::optional<QString>>("code");
        QTest::addColumn<std::optional<QString>>("token");
        const std::optional<QString> none;
        QTest::newRow("both") << QByteArray(R"({"code":"c1","access_token":"t1"})")
                              << std::optional<QString>("c1") << std::optional<QString>("t1");
        // A number is not turned into text; it counts as no code.
        QTest::newRow("numeric code") << QByteArray(R"({"code":4711})") << none << none;
        // The two readers differ here: an empty code is returned as it is, an empty access token
        // counts as none.
        QTest::newRow("empty values")
            << QByteArray(R"({"code":"","access_token":""})") << std::optional<QString>("") << none;
        // Valid JSON of another shape gives no value and no exception. Only keys at the top level
        // of an object are looked at.
        QTest::newRow("an array") << QByteArray(R"([{"code":"c1"}])") << none << none;
        QTest::newRow("nested") << QByteArray(R"({"data":{"code":"c1"}})") << none << none;
    }
    void readsTheAnswers()
    {
        QFETCH(QByteArray, answer);
        QFETCH(std::optional<QString>, code);
        QFETCH(std::optional<QString>, token);
        QCOMPARE(HubPairing::code(answer), code);
        QCOMPARE(HubPairing::accessToken(answer), token);
    }

    void anAnswerThatIsNoJsonIsTheReadersError()
    {
        // Text that cannot be parsed throws instead of giving nullopt, so a caller can tell a
        // broken answer from one without the value. Empty input belongs to the first kind.
        QVERIFY_THROWS_EXCEPTION(JsonError, HubPairing::code("<html>"));
        QVERIFY_THROWS_EXCEPTION(JsonError, HubPairing::accessToken(""));
    }
};

ENLUMO_TEST(HubPairingTest)
#include "tst_HubPairing.moc"
