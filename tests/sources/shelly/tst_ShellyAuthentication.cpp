/*
 * Checks the Authorization header text that ShellyAuthentication::header builds from a challenge,
 * credentials, a request path and an optional client nonce. Table rows go through failure(), which
 * turns a thrown MeterError into its message and a success into an empty string, so one error
 * column covers both outcomes. Where a Digest header is expected, items() takes it apart and the
 * tests compare the pieces by position. The response hash covers the client nonce, so tests that
 * compare exact hashes pass a fixed one.
 */
#include "core/MeterError.h"
#include "sources/shelly/ShellyAuthentication.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTest>

namespace {

// The three texts must match letter for letter. Which one comes back tells what header() objected
// to: the credentials, the scheme, or the parameters of a Digest challenge.
const QString badCredentials = QStringLiteral("Shelly-Zugangsdaten fehlen oder sind ungültig.");
const QString unsupported = QStringLiteral("Nicht unterstützte Shelly-Anmeldung.");
const QString malformed = QStringLiteral("Ungültige Shelly-Digest-Anforderung.");
const ShellyCredentials admin{QStringLiteral("admin"), QStringLiteral("secret")};
const QString uri = QStringLiteral("/rpc/Shelly.GetStatus");

// The prefix is 7 characters long; the length rows further down subtract it from the total.
QString digestChallenge(const QString& parameters)
{
    return QStringLiteral("Digest ") + parameters;
}

// An empty result means that header() returned. Exceptions other than MeterError pass through and
// fail the calling test.
QString failure(const QString& challenge, const ShellyCredentials& credentials)
{
    try {
        ShellyAuthentication::header(challenge, credentials, uri, QStringLiteral("cn"));
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// The items of a Digest header, in order, split at ", " outside quotes.
QStringList items(const QString& header)
{
    QStringList result;
    QString current;
    bool quoted = false;
    // Drops "Digest ", 7 characters, without looking at them, so this helper is of no use for
    // Basic headers.
    const QString body = header.mid(7);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        // A backslash inside quotes takes the next character with it, so an escaped quote does not
        // end the quoted part: in "a\"b" the middle quote is copied and quoted stays true.
        if (c == QLatin1Char('\\') && quoted) {
            current += c;
            current += body[++i];
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        // Both characters of the separator are skipped, one here and one by the loop. Inside
        // quotes they are kept, so realm="a, b" remains one item.
        if (!quoted && body.mid(i, 2) == QLatin1String(", ")) {
            result.append(current);
            current.clear();
            ++i;
            continue;
        }
        current += c;
    }
    // No separator follows the last item, so it is added after the loop; an empty body gives one
    // empty item.
    result.append(current);
    return result;
}

} // namespace

class ShellyAuthenticationTest : public QObject
{
    Q_OBJECT

private slots:
    // The example of RFC 7616 section 3.9.1, which gives both responses.
    void rfcExample_data()
    {
        QTest::addColumn<QString>("algorithm");
        QTest::addColumn<QString>("response");
        // The two rows share every input except the algorithm name, which also decides the length
        // of the response: 32 hex digits for MD5, 64 for SHA-256.
        QTest::newRow("MD5") << "MD5"
                             << "8ca523f5e9506fed4657c9700eebdbec";
        QTest::newRow("SHA-256") << "SHA-256"
                                 << "753927fa0e85d155564e2e272a28d1802ca10daf4496794697cf8db5856cb6c1";
    }

    void rfcExample()
    {
        QFETCH(QString, algorithm);
        QFETCH(QString, response);
        // The challenge offers auth and auth-int as one quoted list; the answer has to settle on
        // plain auth.
        const QString challenge =
            QStringLiteral("Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=%1, "
                           "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
                           "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"")
                .arg(algorithm);
        const QString header = ShellyAuthentication::header(
            challenge, ShellyCredentials{"Mufasa", "Circle of Life"}, "/dir/index.html",
            QStringLiteral("f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ"));
        // Pins the order that later tests index into: 2 is the nonce, 4 the algorithm, 5 the
        // response, 8 the client nonce, and opaque comes last if the challenge had one. The
        // algorithm, qop and nc values go out without quotes.
        QCOMPARE(items(header), (QStringList{"username=\"Mufasa\"", "realm=\"http-auth@example.org\"",
                                             "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\"",
                                             "uri=\"/dir/index.html\"", "algorithm=" + algorithm,
                                             "response=\"" + response + "\"", "qop=auth", "nc=00000001",
                                             "cnonce=\"f2/wE4q74E6zIJEtWaHKaf5wv/H5QzzpXusqGemxURZJ\"",
                                             "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\""}));
        // items() cuts the scheme off unread, so it needs a check of its own.
        QVERIFY(header.startsWith(QLatin1String("Digest username=")));
    }

    void challengesAndCredentials_data()
    {
        QTest::addColumn<QString>("challenge");
        QTest::addColumn<ShellyCredentials>("credentials");
        QTest::addColumn<QString>("error");
        const QString ok = QStringLiteral("realm=\"shellypro3em\", nonce=\"n1\", qop=\"auth\"");
        QTest::newRow("empty password, before the scheme is read")
            << "Basic realm=\"x\"" << ShellyCredentials{"admin", ""} << badCredentials;
        // A colon ends the user name both in Basic's "user:password" and in the text hashed for
        // Digest, so a name containing one would be ambiguous. Both schemes refuse it.
        QTest::newRow("colon in the user name, Basic")
            << "Basic realm=\"x\"" << ShellyCredentials{"ad:min", "p"} << badCredentials;
        QTest::newRow("colon in the user name, Digest")
            << digestChallenge(ok) << ShellyCredentials{"ad:min", "p"} << badCredentials;
        QTest::newRow("line feed in the user name")
            << digestChallenge(ok) << ShellyCredentials{"ad\nmin", "p"} << badCredentials;
        QTest::newRow("empty user name") << digestChallenge(ok) << ShellyCredentials{"", "p"} << "";
        QTest::newRow("scheme in capitals") << "DIGEST " + ok << admin << "";
        // The scheme name needs a space after it: "Basic" is refused here, while "basic " is
        // accepted in basic().
        QTest::newRow("Basic alone") << "Basic" << admin << unsupported;
        QTest::newRow("another scheme") << "Bearer realm=\"x\"" << admin << unsupported;
        // The filler brings the whole challenge to an exact length: 7 for the prefix, 44 for ok
        // and 6 for the characters around the filler leave 8135 letters. 8192 is already too long,
        // 8191 still passes.
        QTest::newRow("Digest of 8192 characters")
            << digestChallenge(ok + ", x=\"" + QString(8192 - 7 - ok.size() - 6, 'a') + "\"") << admin
            << unsupported;
        QTest::newRow("Digest of 8191 characters")
            << digestChallenge(ok + ", x=\"" + QString(8191 - 7 - ok.size() - 6, 'a') + "\"") << admin << "";
        // A missing realm is refused but an empty one is used as it stands; a nonce has to be
        // there and be non-empty.
        QTest::newRow("no realm") << digestChallenge("nonce=\"n\", qop=auth") << admin << malformed;
        QTest::newRow("empty realm") << digestChallenge("realm=\"\", nonce=\"n\", qop=auth") << admin << "";
        QTest::newRow("empty nonce") << digestChallenge("realm=\"r\", nonce=\"\", qop=auth") << admin
                                     << malformed;
        QTest::newRow("no qop") << digestChallenge("realm=\"r\", nonce=\"n\"") << admin << malformed;
        QTest::newRow("auth-int alone")
            << digestChallenge("realm=r, nonce=n, qop=\"auth-int\"") << admin << malformed;
        // The qop value is compared with its case, unlike the scheme and the parameter names. Its
        // place in the list does not matter, nor do blanks and tabs around it.
        QTest::newRow("AUTH") << digestChallenge("realm=r, nonce=n, qop=\"AUTH\"") << admin << malformed;
        QTest::newRow("auth-int, auth")
            << digestChallenge("realm=r, nonce=n, qop=\"auth-int, auth\"") << admin << "";
        QTest::newRow("auth,auth-int")
            << digestChallenge("realm=r, nonce=n, qop=\"auth,auth-int\"") << admin << "";
        QTest::newRow("tab around auth")
            << digestChallenge("realm=r, nonce=n, qop=\"\tauth \"") << admin << "";
        // An algorithm other than MD5 and SHA-256 in a Digest challenge gives the malformed
        // message, not the one for unsupported schemes.
        QTest::newRow("session variant")
            << digestChallenge(ok + ", algorithm=MD5-sess") << admin << malformed;
        QTest::newRow("SHA-512-256") << digestChallenge(ok + ", algorithm=SHA-512-256") << admin << malformed;
    }

    void challengesAndCredentials()
    {
        QFETCH(QString, challenge);
        QFETCH(ShellyCredentials, credentials);
        QFETCH(QString, error);
        QCOMPARE(failure(challenge, credentials), error);
    }

    void basic()
    {
        // "admin:secret" is 12 bytes and needs no padding. "admin:grün" has 10 characters but 11
        // bytes in UTF-8, hence the single "=" at the end of the second result.
        QCOMPARE(ShellyAuthentication::header("Basic realm=\"shelly\"", admin, uri),
                 QStringLiteral("Basic YWRtaW46c2VjcmV0"));
        // UTF-8 of the whole "user:password", with padding.
        QCOMPARE(ShellyAuthentication::header("basic ", ShellyCredentials{"admin", "grün"}, uri),
                 QStringLiteral("Basic YWRtaW46Z3LDvG4="));
    }

    void digestParameters()
    {
        // Default algorithm MD5, in upper case; lower-case names are accepted.
        const QString md5 =
            ShellyAuthentication::header("Digest REALM=\"r\", Nonce=\"first\", qop=auth, nonce=\"second\"",
                                         admin, uri, QStringLiteral("cn"));
        const QStringList parts = items(md5);
        // The challenge has no opaque, so there is one item fewer than the 10 of the RFC example.
        QCOMPARE(parts.size(), 9);
        // Names are matched without case, so this is the same parameter twice, and the later value
        // wins.
        QCOMPARE(parts[2], QStringLiteral("nonce=\"second\""));
        QCOMPARE(parts[4], QStringLiteral("algorithm=MD5"));
        QCOMPARE(parts[5].size(), QStringLiteral("response=\"\"").size() + 32);

        const QString sha = ShellyAuthentication::header(
            "Digest realm=\"r\", nonce=\"n\", qop=auth, algorithm=sha-256, opaque=\"\"", admin, uri,
            QStringLiteral("cn"));
        QCOMPARE(items(sha).value(4), QStringLiteral("algorithm=SHA-256"));
        QCOMPARE(items(sha).value(5).size(), QStringLiteral("response=\"\"").size() + 64);
        // An empty opaque is sent back; only a missing one is left out.
        QCOMPARE(items(sha).last(), QStringLiteral("opaque=\"\""));
    }

    void quotedValuesAreEscapedButHashedRaw()
    {
        const ShellyCredentials odd{QStringLiteral("a\"b\\c"), QStringLiteral("pw")};
        // The realm ends at its first inner quote: no escape processing.
        const QString header = ShellyAuthentication::header(
            "Digest realm=\"in\\\"side\", nonce=\"n\", qop=auth", odd, uri, QStringLiteral("cn"));
        const QStringList parts = items(header);
        QCOMPARE(parts[0], QStringLiteral("username=\"a\\\"b\\\\c\""));
        QCOMPARE(parts[1], QStringLiteral("realm=\"in\\\\\""));

        const auto md5 = [](const QString& text) {
            return QString::fromLatin1(
                QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
        };
        // The hash takes user name and realm as they are, before the backslashes of the header are
        // added. Hashing the escaped forms would give a different response from the one a device
        // computes.
        const QString ha1 = md5(QStringLiteral("a\"b\\c:in\\:pw"));
        const QString ha2 = md5(QStringLiteral("GET:") + uri);
        QCOMPARE(parts[5], "response=\"" + md5(ha1 + ":n:00000001:cn:auth:" + ha2) + "\"");
    }

    void clientNonce()
    {
        const QString challenge = QStringLiteral("Digest realm=\"r\", nonce=\"n\", qop=auth");
        QCOMPARE(ShellyAuthentication::header(challenge, admin, uri, QStringLiteral("fixed")),
                 ShellyAuthentication::header(challenge, admin, uri, QStringLiteral("fixed")));
        // Without a fourth argument a new client nonce is made for each call, and the response
        // changes with it although the challenge is the same.
        const QStringList first = items(ShellyAuthentication::header(challenge, admin, uri));
        const QStringList second = items(ShellyAuthentication::header(challenge, admin, uri));
        QVERIFY(first[5] != second[5]);
        QVERIFY(first[8] != second[8]);
        // A canonical UUID in upper case.
        static const QRegularExpression uuid(
            QStringLiteral("^cnonce=\"[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\"$"));
        QVERIFY2(uuid.match(first[8]).hasMatch(), qPrintable(first[8]));
    }
};

ENLUMO_TEST(ShellyAuthenticationTest)
#include "tst_ShellyAuthentication.moc"
