/*
 * Turns each call into one authorised HTTPS exchange and decodes the answer. The public calls all
 * go through request(), which checks configuration and token, picks the verb and lets nothing but
 * a 200 answer through; they then parse the body into their own type. Errors travel as exceptions
 * and reach the caller at its co_await.
 */
#include "CollectorClient.h"

#include "core/Json.h"
#include "core/MeterError.h"
#include "platform/DeviceHttpClient.h"

#include <QUrl>

namespace {

constexpr int exchangeTimeoutMs = 30000;
constexpr int idleTimeoutMs = 15000;

// Marked as not returning, so callers need no return after it. The message carries the status but
// neither address nor token.
[[noreturn]] void refused(int status)
{
    throw MeterError::invalid(
        QStringLiteral(
            "Pi-Anfrage fehlgeschlagen (HTTP %1). Adresse, Schlüssel und Quelleneinstellungen prüfen.")
            .arg(status));
}

} // namespace

CollectorClient::CollectorClient(CollectorConfiguration configuration, QString token)
    : m_configuration(std::move(configuration)), m_token(std::move(token))
{
}

QString CollectorClient::recordsPath(qint64 after)
{
    return QStringLiteral("/v1/records?after=%1&limit=%2").arg(after).arg(recordsPerPage);
}

// The presence of a body decides the verb, not its content: an empty but present body is still
// sent as a PUT. The path is appended directly to the port and must start with a slash.
QCoro::Task<QByteArray> CollectorClient::request(QString path, std::optional<QByteArray> body) const
{
    // Copied before the first suspension: the caller's client may be a temporary.
    const CollectorConfiguration configuration = m_configuration;
    const QByteArray authorization = QByteArrayLiteral("Bearer ") + m_token.toUtf8();
    const qsizetype tokenLength = m_token.size();

    configuration.validate();
    // Counts UTF-16 units as typed, without trimming: 23 are refused, 24 pass. An invalid
    // configuration is reported before a missing token.
    if (tokenLength < minimumTokenLength)
        throw MeterError::invalid(QStringLiteral("Pi-Zugangsschlüssel fehlt."));

    const QUrl url(
        QStringLiteral("https://%1:%2%3").arg(configuration.host).arg(configuration.port).arg(path));

    DeviceHttpClient::Options options;
    options.timeoutMs = exchangeTimeoutMs;
    options.idleTimeoutMs = idleTimeoutMs;
    options.maxBodyBytes = maximumAnswerBytes;
    // validate() accepts either case and keeps the digits as typed, so they are brought to one
    // form here. Being hexadecimal, they lose nothing in Latin-1.
    options.pinnedSha256 = configuration.fingerprint.toLower().toLatin1();
    DeviceHttpClient http(options);

    QList<std::pair<QByteArray, QByteArray>> headers{{QByteArrayLiteral("Authorization"), authorization}};
    QByteArray verb = QByteArrayLiteral("GET");
    QByteArray payload;
    if (body) {
        verb = QByteArrayLiteral("PUT");
        payload = *body;
        headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")});
    }

    DeviceHttpClient::Response response;
    try {
        response = co_await http.send(verb, url, headers, payload);
    } catch (const DeviceHttpError& error) {
        if (error.kind() == DeviceHttpError::Kind::tooLarge)
            refused(error.status());
        throw;
    }
    // Other success codes such as 204 are refused too.
    if (response.status != 200)
        refused(response.status);
    co_return response.body;
}

// The client's members are read while request() starts, before anything suspends, so this and the
// calls below also work on a temporary client.
QCoro::Task<CollectorStatus> CollectorClient::status() const
{
    co_return CollectorStatus::decode(co_await request(QStringLiteral("/v1/status")));
}

// Parses the page but does not check it against the cursor or the server; that is the job of
// CollectorPage::validate(), which the caller has to run.
QCoro::Task<CollectorPage> CollectorClient::records(qint64 after) const
{
    const QByteArray body = co_await request(recordsPath(after));
    co_return CollectorPage::fromJson(
        Json::parseObject(body, QStringLiteral("Die Verlaufsantwort des Pi ist kein JSON-Objekt.")));
}

QCoro::Task<QList<CollectorSource>> CollectorClient::sources() const
{
    co_return CollectorSource::decodeList(co_await request(QStringLiteral("/v1/sources")));
}

QCoro::Task<bool> CollectorClient::saveSources(QList<CollectorSource> sources) const
{
    const QByteArray body =
        co_await request(QStringLiteral("/v1/sources"), CollectorSource::encodeList(sources));
    const QJsonObject answer = Json::parseObject(
        body, QStringLiteral("Die Antwort des Pi auf die Quellenliste ist kein JSON-Objekt."));
    // False is the collector's own answer; a refused request or a malformed answer throws instead.
    co_return Json::requireBool(answer, QStringLiteral("saved"));
}
