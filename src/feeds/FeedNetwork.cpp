#include "FeedNetwork.h"

#include "core/NetworkError.h"
#include "platform/TlsFailure.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <memory>
#include <qcoro/qcoronetworkreply.h>

namespace {

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

QString describe(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Der Server hat die Verbindung abgelehnt.");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Der Server hat die Verbindung vorzeitig beendet.");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Der Server wurde nicht gefunden.");
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return QStringLiteral("Zeitüberschreitung bei der Anfrage.");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("Die Netzwerkverbindung ist unterbrochen.");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("Der Server leitet unzulässig weiter.");
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
        return QStringLiteral("Die Adresse verwendet ein nicht unterstütztes Protokoll.");
    default:
        return QStringLiteral("Die Verbindung zum Server ist fehlgeschlagen.");
    }
}

// The failure of a reply without an answer; a failed handshake in words of
// our own, as Qt's repeat themselves and end in the TLS library's English.
QString describe(const QNetworkReply& reply, const QList<QSslError>& refused)
{
    const std::optional<TlsFailure> tls = TlsFailure::of(reply, refused);
    if (!tls)
        return describe(reply.error());
    const QString secure =
        QStringLiteral("Eine sichere Verbindung zum Server konnte nicht hergestellt werden");
    const QString reason = tls->reason(QStringLiteral("Der Server"));
    return reason.isEmpty() ? secure + QLatin1Char('.')
                            : secure + QStringLiteral(": ") + reason + QLatin1Char('.');
}

// Errors that only report the HTTP status of a complete answer.
bool isStatusError(QNetworkReply::NetworkError error)
{
    return error == QNetworkReply::NoError || (error >= 201 && error <= 299) ||
           (error >= 401 && error <= 499);
}

// Set on a request ended because the address of its host was not found.
const char* const hostNotFound = "hostNotFound";

QString hostOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment)
        .toString();
}

// Qt ends the requests that wait for one failed lookup of their host one at
// a time and now and then leaves one of them waiting until its time-out,
// holding up whatever waits for all of them, as the start-up's feed refresh
// does. The failed lookup ends every request still waiting for that host.
void endWaitingFor(QNetworkAccessManager& manager, const QNetworkReply* failed)
{
    const QString host = hostOf(failed->url());
    for (QNetworkReply* other : manager.findChildren<QNetworkReply*>(Qt::FindDirectChildrenOnly)) {
        // One that has the head of its answer did not wait for the address.
        if (other == failed || !other->isRunning() || hostOf(other->url()) != host ||
            other->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            continue;
        other->setProperty(hostNotFound, true);
        other->abort();
    }
}

} // namespace

FeedNetwork::FeedNetwork()
{
    // No cache object: answers are never stored or served locally.
    m_manager.setCache(nullptr);
}

FeedNetwork& FeedNetwork::shared()
{
    // Never destroyed: a network manager torn down after the application
    // object has gone takes the process with it.
    static FeedNetwork* const session = new FeedNetwork;
    return *session;
}

void FeedNetwork::setSslConfiguration(const QSslConfiguration& configuration)
{
    m_ssl = configuration;
    m_manager.clearConnectionCache();
}

QCoro::Task<FeedNetwork::Answer> FeedNetwork::get(QUrl url, std::optional<std::chrono::milliseconds> timeout,
                                                  std::optional<qint64> maxBytes)
{
    Q_ASSERT(QThread::currentThread() == m_manager.thread());
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt's default today, stated so that it cannot change beneath us.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (m_ssl)
        request.setSslConfiguration(*m_ssl);

    const std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager.get(request));
    QNetworkReply* const watched = reply.get();
    QObject::connect(watched, &QNetworkReply::errorOccurred, watched,
                     [this, watched](QNetworkReply::NetworkError error) {
                         if (error == QNetworkReply::HostNotFoundError)
                             endWaitingFor(m_manager, watched);
                     });
    const auto refused = std::make_shared<QList<QSslError>>();
    QObject::connect(reply.get(), &QNetworkReply::sslErrors, reply.get(),
                     [refused](const QList<QSslError>& errors) { *refused = errors; });
    const auto oversized = std::make_shared<bool>(false);
    if (maxBytes) {
        const qint64 cap = *maxBytes;
        const auto cutOff = [watched, oversized] {
            *oversized = true;
            watched->abort();
        };
        // A declared length over the cap ends the answer before its body.
        QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, [watched, cap, cutOff] {
            const QVariant length = watched->header(QNetworkRequest::ContentLengthHeader);
            if (length.isValid() && length.toLongLong() > cap)
                cutOff();
        });
        QObject::connect(watched, &QNetworkReply::downloadProgress, watched,
                         [cap, cutOff, oversized](qint64 received, qint64) {
                             if (received > cap && !*oversized)
                                 cutOff();
                         });
    }
    auto replyAwaiter = qCoro(reply.get());
    QCoro::Task<bool> finishing = replyAwaiter.waitForFinished(timeout.value_or(m_timeout));
    const bool finished = co_await finishing;
    if (reply->property(hostNotFound).toBool())
        throw NetworkError(describe(QNetworkReply::HostNotFoundError));
    if (*oversized) {
        Answer answer;
        answer.url = reply->url();
        answer.oversized = true;
        co_return answer;
    }
    if (!finished) {
        reply->abort();
        throw NetworkError(QStringLiteral("Zeitüberschreitung bei der Anfrage."));
    }
    // A broken transfer counts as no answer, even after its status line.
    if (!isStatusError(reply->error()))
        throw NetworkError(describe(*reply, *refused));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return Answer{status.isValid() ? std::optional<int>(status.toInt()) : std::nullopt, reply->readAll(),
                     reply->url()};
}
