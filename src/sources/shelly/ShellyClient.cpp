/*
 * Reads one device in two requests over a single HTTP client: the identification decides the
 * generation, and the generation decides the status path, the parser and whether a Basic login is
 * allowed. Both requests go through fetch, which asks without credentials first and answers a
 * login challenge at most once. Failures leave as exceptions, so a reading is returned only when
 * both requests and the parsing succeed.
 */
#include "ShellyClient.h"

#include "ShellyAuthentication.h"
#include "ShellyParser.h"
#include "core/MeterError.h"
#include "platform/DeviceHttpClient.h"
#include "platform/NetworkAddress.h"

#include <QDateTime>
#include <QUrl>

namespace {

// In bytes. The limit is given to the HTTP client and checked again in fetch; a body of exactly
// this size is accepted.
constexpr qint64 largestAnswer = 1000000;

DeviceHttpClient::Options sessionOptions()
{
    return DeviceHttpClient::Options{
        .timeoutMs = 12000, .maxBodyBytes = largestAnswer, .idleTimeoutMs = 8000};
}

[[noreturn]] void httpFailure(int status)
{
    throw MeterError::invalid(QStringLiteral("Shelly-Abruf fehlgeschlagen (HTTP %1).").arg(status));
}

// Header names are compared without regard to case. With several such headers, the first one is
// used.
std::optional<QByteArray> challengeOf(const DeviceHttpClient::Response& answer)
{
    for (const auto& [name, value] : answer.headers) {
        if (name.compare("WWW-Authenticate", Qt::CaseInsensitive) == 0)
            return value;
    }
    return std::nullopt;
}

// The client and url are held by reference and must outlive the awaited task; fetch keeps its url
// in its own frame for this reason.
QCoro::Task<DeviceHttpClient::Response> get(DeviceHttpClient& client, const QUrl& url,
                                            QList<std::pair<QByteArray, QByteArray>> headers = {})
{
    try {
        co_return co_await client.get(url, std::move(headers));
    } catch (const DeviceHttpError& error) {
        // An answer cut off for its size is refused like any other unusable status.
        if (error.kind() == DeviceHttpError::Kind::tooLarge && error.status() != 0)
            httpFailure(error.status());
        throw;
    }
}

// One path with at most one authenticated retry. Basic hands the password
// itself to whatever answers at the address over plain HTTP, so it is sent
// only where a first-generation device needs it; elsewhere a Basic challenge
// fails with `basicRefusal`.
QCoro::Task<QByteArray> fetch(DeviceHttpClient& client, const QString& host, const QString& path,
                              const std::optional<ShellyCredentials>& credentials,
                              std::optional<QString> basicRefusal)
{
    const QUrl url(QStringLiteral("http://") + host + path);
    DeviceHttpClient::Response answer = co_await get(client, url);
    // Without credentials, or without a challenge in the answer, there is no retry and the 401 is
    // reported below.
    if (answer.status == 401 && credentials) {
        if (const std::optional<QByteArray> challenge = challengeOf(answer)) {
            const QString text = QString::fromUtf8(*challenge);
            // Checked before the header is built, so a refused Basic challenge never leads to a
            // second request.
            if (basicRefusal && ShellyAuthentication::isBasic(text))
                throw MeterError::invalid(*basicRefusal);
            // The path is the one in the url, because a Digest answer is bound to the path it was
            // computed for.
            const QString authorization = ShellyAuthentication::header(text, *credentials, path);
            QList<std::pair<QByteArray, QByteArray>> headers{{"Authorization", authorization.toUtf8()}};
            answer = co_await get(client, url, std::move(headers));
        }
    }
    // Reached by a first 401 that could not be answered and by a second one after the retry, so
    // wrong credentials end here and do not loop.
    if (answer.status == 401)
        throw MeterError::invalid(
            QStringLiteral("Shelly-Anmeldung erforderlich oder abgewiesen. Benutzername und "
                           "Passwort unter „Messstelle verbinden“ eingeben."));
    if (answer.status != 200 || answer.body.size() > largestAnswer)
        httpFailure(answer.status);
    co_return answer.body;
}

} // namespace

namespace ShellyClient {

QCoro::Task<Reading> read(QString host, std::optional<ShellyCredentials> credentials)
{
    // Comes before the client is created, so no request goes to any other kind of host.
    if (!NetworkAddress::isLocalIPv4(host))
        throw MeterError::invalid(
            QStringLiteral("Bitte eine lokale IPv4-Adresse eingeben, zum Beispiel 192.168.1.50."));

    DeviceHttpClient client(sessionOptions());

    // Shellys of every generation answer "/shelly" without a login.
    const QString identificationPath = QStringLiteral("/shelly");
    // The generation is still unknown at this point, so Basic is refused for this path whatever
    // the device turns out to be.
    const QString identificationRefusal = QStringLiteral(
        "Das Gerät verlangt schon für seine Kennung eine Basic-Anmeldung; ein Shelly tut das nie. "
        "Das Passwort wird nicht unverschlüsselt gesendet.");
    const QByteArray identification =
        co_await fetch(client, host, identificationPath, credentials, identificationRefusal);
    const ShellyParser::Info info = ShellyParser::Info::decode(identification);

    ShellyDevice device;
    device.id = info.id;
    device.host = host;
    // An empty name counts as none. The app is tried next, and the model is used when there is no
    // app either.
    if (info.name && !info.name->isEmpty())
        device.name = *info.name;
    else
        device.name = info.app.value_or(info.model);
    device.model = info.model;
    device.enabled = true;
    // Stops an unusable identification before the status request, which may send credentials.
    device.validate();

    // Generation 1 uses /status; 2 and above use the RPC path.
    const bool firstGeneration = info.gen < 2;
    const QString statusPath =
        firstGeneration ? QStringLiteral("/status") : QStringLiteral("/rpc/Shelly.GetStatus");
    // Left empty for the first generation, which tells fetch that a Basic login may be answered.
    std::optional<QString> basicRefusal;
    if (!firstGeneration)
        basicRefusal =
            QStringLiteral("Das Gerät meldet sich als Shelly Gen2+, verlangt aber eine Basic-Anmeldung. "
                           "Das Passwort wird nicht unverschlüsselt gesendet.");
    const QByteArray status = co_await fetch(client, host, statusPath, credentials, basicRefusal);
    // Taken once the status has arrived and passed to the parser as the one received time of this
    // reading.
    const QDateTime received = QDateTime::currentDateTimeUtc();

    QList<ShellySample> samples = firstGeneration ? ShellyParser::gen1Samples(status, device.id, received)
                                                  : ShellyParser::samples(status, device.id, received);
    co_return Reading{std::move(device), std::move(samples)};
}

} // namespace ShellyClient
