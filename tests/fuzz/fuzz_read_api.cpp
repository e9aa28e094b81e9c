// Requests to the local read API: every answer is a complete HTTP response,
// and the snapshot goes out only to a request that carries the token.
#include "FuzzSupport.h"
#include "services/LocalHTTP.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray request = Fuzz::bytes(data, size);
    const QString token = QStringLiteral("geheim-7f3a");
    const QByteArray body = QByteArrayLiteral("{\"snapshot\":true}");
    const QByteArray answer = LocalHTTP::response(request, token, body);
    Fuzz::require(answer.startsWith("HTTP/1.1 ") && answer.contains("\r\n\r\n"),
                  "the answer is an HTTP response");
    if (answer.startsWith("HTTP/1.1 200"))
        Fuzz::require(request.contains(token.toUtf8()) && answer.endsWith(body),
                      "only the token opens the snapshot");
    else
        Fuzz::require(answer.endsWith("\r\n\r\n{}"), "a refusal carries no snapshot");
    Fuzz::require(LocalHTTP::response(request, QString(), body).startsWith("HTTP/1.1 4"),
                  "an empty token refuses every request");
    (void)LocalHTTP::tokenMatches(QString::fromUtf8(request), token);
    return 0;
}
