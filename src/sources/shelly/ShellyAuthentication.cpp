/*
 * Builds the value of an Authorization header from a login challenge. The credentials are checked
 * first, then the scheme is chosen: Basic encodes them directly, while Digest reads the
 * challenge's parameters, hashes them together with the credentials and the request path, and
 * lists the result. Whatever is hashed must also be sent in the same form, so the response and the
 * item list have to change together.
 */
#include "ShellyAuthentication.h"

#include "core/Graphemes.h"
#include "core/MeterError.h"

#include <QCryptographicHash>
#include <QMap>
#include <QRegularExpression>
#include <QStringList>
#include <QUuid>

namespace {

constexpr qsizetype longestChallenge = 8192;

// Backslashes are doubled first. In the other order, the backslash added before a quote would
// itself be doubled, and the quote would end the string early.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

// Parameter name -> raw value; no escape processing, the last of a name wins.
QMap<QString, QString> parameters(const QString& challenge)
{
    // Group 2 is a quoted value and may hold commas, as in qop="auth,auth-int"; group 3 is a bare
    // value that ends at a comma or space.
    static const QRegularExpression pattern(
        QStringLiteral(R"re(([A-Za-z_]+)\s*=\s*(?:"([^"\r\n]*)"|([^,\s]+)))re"),
        QRegularExpression::UseUnicodePropertiesOption);
    QMap<QString, QString> result;
    auto matches = pattern.globalMatch(challenge);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // Tests whether the group took part, not whether it has text, so realm="" counts as a
        // present, empty value.
        const bool isQuoted = match.capturedStart(2) >= 0;
        result.insert(match.captured(1).toLower(), isQuoted ? match.captured(2) : match.captured(3));
    }
    return result;
}

// Looks for the exact option "auth" after trimming spaces and tabs. "auth-int, auth" passes;
// "auth-int" alone or an empty list does not.
bool offersAuth(const QString& qop)
{
    for (const QString& option : qop.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qsizetype start = 0;
        qsizetype end = option.size();
        while (start < end && (option[start] == QLatin1Char(' ') || option[start] == QLatin1Char('\t')))
            ++start;
        while (end > start && (option[end - 1] == QLatin1Char(' ') || option[end - 1] == QLatin1Char('\t')))
            --end;
        if (QStringView(option).sliced(start, end - start) == QLatin1String("auth"))
            return true;
    }
    return false;
}

[[noreturn]] void malformed()
{
    throw MeterError::invalid(QStringLiteral("Ungültige Shelly-Digest-Anforderung."));
}

} // namespace

namespace ShellyAuthentication {

bool isBasic(const QString& challenge)
{
    return challenge.toLower().startsWith(QLatin1String("basic "));
}

QString header(const QString& challenge, const ShellyCredentials& credentials, const QString& uri,
               const std::optional<QString>& cnonce)
{
    // A colon separates user name and password in both schemes: user "a:b" with password "c" would
    // read as user "a" with password "b:c".
    if (credentials.username.contains(QLatin1Char(':')) || credentials.username.contains(QLatin1Char('\n')) ||
        credentials.password.isEmpty())
        throw MeterError::invalid(QStringLiteral("Shelly-Zugangsdaten fehlen oder sind ungültig."));

    if (isBasic(challenge))
        return QStringLiteral("Basic ") +
               QString::fromLatin1(
                   (credentials.username + QLatin1Char(':') + credentials.password).toUtf8().toBase64());

    // The count must stay below the limit, so 8191 is the longest challenge accepted.
    if (!challenge.toLower().startsWith(QLatin1String("digest ")) ||
        Graphemes::count(challenge, longestChallenge) >= longestChallenge)
        throw MeterError::invalid(QStringLiteral("Nicht unterstützte Shelly-Anmeldung."));

    const QMap<QString, QString> found = parameters(challenge);
    // A challenge without an algorithm means MD5. Upper-casing lets "sha-256" match the
    // comparisons below.
    const QString algorithm = found.value(QStringLiteral("algorithm"), QStringLiteral("MD5")).toUpper();
    const auto realm = found.constFind(QStringLiteral("realm"));
    const QString nonce = found.value(QStringLiteral("nonce"));
    // The realm has to be present but may be empty; the nonce must have text. A missing qop gives
    // an empty list and is refused as well.
    if (realm == found.constEnd() || nonce.isEmpty() ||
        (algorithm != QLatin1String("MD5") && algorithm != QLatin1String("SHA-256")) ||
        !offersAuth(found.value(QStringLiteral("qop"))))
        malformed();

    const auto method =
        algorithm == QLatin1String("SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    // The same hash serves all three steps, and each result is lower-case hex text that feeds the
    // next one.
    const auto digest = [method](const QString& text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), method).toHex());
    };
    const QString clientNonce = cnonce.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QString ha1 =
        digest(credentials.username + QLatin1Char(':') + *realm + QLatin1Char(':') + credentials.password);
    // The method is fixed to GET, so the answer holds only for a GET request to exactly this uri.
    const QString ha2 = digest(QStringLiteral("GET:") + uri);
    // The count 00000001 and "auth" are part of the hash and must equal the nc and qop items
    // below.
    const QString response = digest(ha1 + QLatin1Char(':') + nonce + QStringLiteral(":00000001:") +
                                    clientNonce + QStringLiteral(":auth:") + ha2);

    QStringList items{
        QStringLiteral("username=") + quoted(credentials.username),
        QStringLiteral("realm=") + quoted(*realm),
        QStringLiteral("nonce=") + quoted(nonce),
        QStringLiteral("uri=") + quoted(uri),
        QStringLiteral("algorithm=") + algorithm,
        QStringLiteral("response=") + quoted(response),
        QStringLiteral("qop=auth"),
        QStringLiteral("nc=00000001"),
        QStringLiteral("cnonce=") + quoted(clientNonce),
    };
    // Returned unchanged when the challenge has it; it takes no part in the hash.
    const auto opaque = found.constFind(QStringLiteral("opaque"));
    if (opaque != found.constEnd())
        items.append(QStringLiteral("opaque=") + quoted(*opaque));
    return QStringLiteral("Digest ") + items.join(QStringLiteral(", "));
}

} // namespace ShellyAuthentication
