#include "LocalHTTP.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QStringList>

namespace LocalHTTP {

namespace {

QByteArray reply(const char* status, const QByteArray& body)
{
    QByteArray out = QByteArrayLiteral("HTTP/1.1 ") + status +
                     "\r\nContent-Type: application/json; charset=utf-8\r\nContent-Length: " +
                     QByteArray::number(body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

QByteArray refusal(const char* status)
{
    return reply(status, QByteArrayLiteral("{}"));
}

// Tab and the Unicode space separators; line breaks are not blanks here.
bool isHorizontalSpace(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

// Only ASCII letters change case here: no other character lower-cases to one
// of the letters of the header name.
constexpr QLatin1StringView authorizationName("authorization:");

bool isAuthorization(QStringView line)
{
    const QLatin1StringView name = authorizationName;
    if (line.size() < name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        char16_t c = line[i].unicode();
        if (c >= u'A' && c <= u'Z')
            c += u'a' - u'A';
        if (c != static_cast<char16_t>(name[i].unicode()))
            return false;
    }
    return true;
}

QStringView trimmedHorizontally(QStringView text)
{
    while (!text.isEmpty() && isHorizontalSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && isHorizontalSpace(text.back()))
        text.chop(1);
    return text;
}

} // namespace

QByteArray response(const QByteArray& request, const QString& token, const QByteArray& body)
{
    if (request.size() > maximumRequestSize)
        return refusal("400 Bad Request");

    // Stateless, so a sequence cut off at the end counts as an error; a byte
    // order mark stays a character and spoils the request line.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(request);
    if (decoder.hasError() || !text.endsWith(QLatin1StringView("\r\n\r\n")))
        return refusal("400 Bad Request");

    const QStringList lines = text.split(QLatin1StringView("\r\n"));
    if (lines.front() != QLatin1StringView("GET /v1/snapshot HTTP/1.1") &&
        lines.front() != QLatin1StringView("GET /v1/snapshot HTTP/1.0"))
        return refusal("404 Not Found");

    // Every later line counts, also any after the first empty one.
    QStringList authorizations;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (isAuthorization(lines[i]))
            authorizations.append(lines[i]);
    }
    if (token.isEmpty() || authorizations.size() != 1)
        return refusal("401 Unauthorized");

    const QStringView value =
        trimmedHorizontally(QStringView(authorizations.front()).sliced(authorizationName.size()));
    if (!tokenMatches(value.toString(), QStringLiteral("Bearer ") + token))
        return refusal("401 Unauthorized");
    return reply("200 OK", body);
}

bool tokenMatches(const QString& a, const QString& b)
{
    const QByteArray da = QCryptographicHash::hash(a.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray db = QCryptographicHash::hash(b.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < da.size(); ++i)
        difference |= static_cast<unsigned char>(da[i] ^ db[i]);
    return difference == 0;
}

} // namespace LocalHTTP
