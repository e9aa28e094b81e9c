/*
 * Carries out one HTTPS exchange with the hub per call and turns each outcome other than a 2xx
 * answer into an exception. The digest from probe(), which needs no pin, is what a later request()
 * can be given as its pin. request() checks address and pin, sets up a client bound to that pin,
 * adds token and form where given, and returns the raw body for the caller to parse.
 */
#include "HubClient.h"

#include "core/MeterError.h"
#include "platform/CertificateProbe.h"
#include "platform/DeviceHttpClient.h"
#include "platform/NetworkAddress.h"

#include <QUrl>
#include <chrono>

namespace {

[[noreturn]] void refused(int status)
{
    throw MeterError::invalid(
        QStringLiteral("DIRIGERA HTTP %1: Netzwerk, Kopplung oder Zugang prüfen.").arg(status));
}

bool successful(int status)
{
    return status >= 200 && status <= 299;
}

} // namespace

namespace HubClient {

// Arguments are taken by value because the coroutine suspends at the exchange and its frame must
// own them until then.
QCoro::Task<QByteArray> request(QString host, QString pin, QString path, std::optional<HubPairing::Form> form,
                                std::optional<QString> token)
{
    if (!NetworkAddress::isLocalIPv4(host))
        throw MeterError::invalid(QStringLiteral("Lokale IPv4-Adresse erforderlich."));
    if (pin.isEmpty())
        throw MeterError::invalid(QStringLiteral("Hub-Zertifikat zuerst prüfen und bestätigen."));

    DeviceHttpClient::Options options;
    options.timeoutMs = exchangeTimeoutMs;
    options.idleTimeoutMs = idleTimeoutMs;
    options.maxBodyBytes = maximumAnswerBytes;
    options.pinnedSha256 = pin.toUtf8();
    options.noProxy = true;
    options.peer = DeviceHttpClient::Peer::hub;
    DeviceHttpClient http(options);

    // The path goes in last and unescaped, so it may carry a query of its own, and a percent sign
    // in it is not taken for a place marker.
    const QUrl url(QStringLiteral("https://%1:%2/v1/%3").arg(host).arg(port).arg(path));
    QList<std::pair<QByteArray, QByteArray>> headers;
    if (token)
        headers.append({QByteArrayLiteral("Authorization"), QByteArrayLiteral("Bearer ") + token->toUtf8()});
    QByteArray verb = QByteArrayLiteral("GET");
    QByteArray body;
    // The presence of a form decides the verb; an empty one is still a POST.
    if (form) {
        verb = QByteArrayLiteral("POST");
        body = HubPairing::formBody(*form);
        headers.append(
            {QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    }

    DeviceHttpClient::Response response;
    try {
        response = co_await http.send(verb, url, headers, body);
    } catch (const DeviceHttpError& error) {
        // Other transport errors keep their type for the caller. Too large with status 401 reports
        // "HTTP 401", with 200 the size message.
        if (error.kind() != DeviceHttpError::Kind::tooLarge)
            throw;
        // The status is judged first: an oversized error page is still a refusal.
        if (!successful(error.status()))
            refused(error.status());
        throw MeterError::invalid(QStringLiteral("DIRIGERA-Antwort zu groß."));
    }
    if (!successful(response.status))
        refused(response.status);
    co_return response.body;
}

QCoro::Task<QString> probe(QString host)
{
    const QByteArray digest =
        co_await CertificateProbe::leafSha256(host, port, std::chrono::milliseconds(probeTimeoutMs));
    co_return QString::fromLatin1(digest);
}

} // namespace HubClient
