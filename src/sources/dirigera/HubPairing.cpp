/*
 * Builds the texts sent during pairing and picks the code and the token out of the answers. One
 * verifier links both steps: its hash goes out in the authorize path, the verifier itself later in
 * the token form, so the caller has to keep the same string in between.
 */
#include "HubPairing.h"

#include "core/Json.h"

#include <QCryptographicHash>
#include <QUrl>

namespace {

// This alphabet uses "-" and "_" for "+" and "/", which lets authorizePath() append the challenge
// without escaping.
QString base64url(const QByteArray& bytes)
{
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> topLevelText(const QByteArray& answer, const QString& key)
{
    const QJsonDocument document = Json::parse(answer);
    if (!document.isObject())
        return std::nullopt;
    return Json::text(document.object(), key);
}

} // namespace

namespace HubPairing {

QString verifier(const QByteArray& random)
{
    return base64url(random);
}

QString challenge(const QString& verifier)
{
    // Hashes the verifier's text, not the random bytes behind it.
    return base64url(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256));
}

QString authorizePath(const QString& challenge)
{
    return QStringLiteral("oauth/authorize?audience=") + audience +
           QStringLiteral("&response_type=code&code_challenge_method=S256&code_challenge=") + challenge;
}

Form tokenForm(const QString& code, const QString& verifier)
{
    return {{QStringLiteral("code"), code},
            {QStringLiteral("name"), clientName},
            {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code_verifier"), verifier}};
}

QByteArray formBody(const Form& form)
{
    QByteArrayList pairs;
    // Encoding comes before joining, so a value "a&b" is sent as "a%26b" and cannot split into two
    // fields.
    for (const auto& [name, value] : form)
        pairs.append(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value));
    return pairs.join('&');
}

std::optional<QString> code(const QByteArray& answer)
{
    return topLevelText(answer, QStringLiteral("code"));
}

std::optional<QString> accessToken(const QByteArray& answer)
{
    const std::optional<QString> token = topLevelText(answer, QStringLiteral("access_token"));
    // An empty token counts as none, while code() passes an empty string on.
    if (!token || token->isEmpty())
        return std::nullopt;
    return token;
}

} // namespace HubPairing
