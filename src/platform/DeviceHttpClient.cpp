/*
 * Runs HTTP exchanges as coroutines, either collecting the answer in memory with send() or
 * streaming it into a file with download(). Both start a request, hang timers and signal handlers
 * on the reply, and suspend until it has finished. A handler that stops the exchange notes its
 * reason before aborting the reply, and the resumed coroutine turns that note into an exception.
 * Where nothing was noted, the presence of an HTTP status decides between a result and
 * unanswered(). The sentences are worded for the configured peer, while code() maps an error to a
 * number.
 */
#include "DeviceHttpClient.h"

#include "TlsFailure.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace {

// A jar that keeps nothing: no device session carries state into the next.
class NoCookies : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
};

QByteArray fingerprint(const QSslCertificate& certificate)
{
    // toHex() writes lowercase digits and the result is compared byte for byte, so a pin in
    // uppercase would never match.
    return QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex();
}

// A reply is never deleted while Qt may still be delivering its events.
struct LaterDeletion
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

// What went wrong on one reply, noted by the signal handlers and read after it finished.
struct Outcome
{
    std::optional<DeviceHttpError::Kind> failure;
    bool cancelled = false;
    QList<QSslError> refused; // certificate faults no pin excused
};

constexpr int cancelPollMs = 100;

// The peer's noun in the cases the sentences need.
struct PeerWords
{
    QString subject;  // "Das Gerät"
    QString genitive; // "des Geräts"
    QString towards;  // "zum Gerät"
};

PeerWords wordsFor(DeviceHttpClient::Peer peer)
{
    switch (peer) {
    case DeviceHttpClient::Peer::hub:
        return {QStringLiteral("Der Hub"), QStringLiteral("des Hubs"), QStringLiteral("zum Hub")};
    case DeviceHttpClient::Peer::cloud:
        return {QStringLiteral("Die Cloud"), QStringLiteral("der Cloud"), QStringLiteral("zur Cloud")};
    case DeviceHttpClient::Peer::server:
        return {QStringLiteral("Der Server"), QStringLiteral("des Servers"), QStringLiteral("zum Server")};
    case DeviceHttpClient::Peer::device:
        break;
    }
    return {QStringLiteral("Das Gerät"), QStringLiteral("des Geräts"), QStringLiteral("zum Gerät")};
}

// Our sentence with Qt's reason after a colon, ending in one stop. Qt's German
// reasons are often sentences of their own, some extended by Qt with ": " and
// a detail, so their stops would double ours.
QString withReason(const QString& lead, QString reason)
{
    // For example, " Fehler.: Detail. " becomes "Fehler.: Detail.", then "Fehler: Detail.", then
    // "Fehler: Detail"; with the lead "Keine Verbindung zum Gerät" the result is "Keine Verbindung
    // zum Gerät: Fehler: Detail."
    reason = reason.trimmed();
    reason.replace(QStringLiteral(".: "), QStringLiteral(": "));
    while (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QLatin1Char(':')))
        reason.chop(1);
    if (reason.isEmpty())
        return lead + QLatin1Char('.');
    return lead + QStringLiteral(": ") + reason + QLatin1Char('.');
}

DeviceHttpError timedOut(DeviceHttpClient::Peer peer)
{
    // The aborted reply itself reports a cancelled operation, so TimeoutError is set here for
    // networkError() to give the real reason.
    return DeviceHttpError(DeviceHttpError::Kind::timeout,
                           QStringLiteral("Zeitüberschreitung: %1 hat nicht rechtzeitig geantwortet.")
                               .arg(wordsFor(peer).subject),
                           0, QNetworkReply::TimeoutError);
}

DeviceHttpError tooLarge(DeviceHttpClient::Peer peer, int status)
{
    return DeviceHttpError(DeviceHttpError::Kind::tooLarge,
                           QStringLiteral("Die Antwort %1 ist zu groß.").arg(wordsFor(peer).genitive),
                           status);
}

DeviceHttpError wrongCertificate(DeviceHttpClient::Peer peer)
{
    // The network error stays at NoError, by which code() tells a pin mismatch (-1202) from a
    // failed handshake (-1200).
    return DeviceHttpError(
        DeviceHttpError::Kind::certificate,
        QStringLiteral("Das Zertifikat %1 stimmt nicht mit dem hinterlegten Fingerabdruck überein.")
            .arg(wordsFor(peer).genitive));
}

// A reply that ended without any answer.
DeviceHttpError unanswered(DeviceHttpClient::Peer peer, const QNetworkReply& reply, const Outcome& outcome)
{
    const PeerWords words = wordsFor(peer);
    // Qt's text of a failed handshake is never shown: it repeats itself and
    // ends in the TLS library's English.
    if (const std::optional<TlsFailure> tls = TlsFailure::of(reply, outcome.refused))
        return DeviceHttpError(
            reply.error() == QNetworkReply::SslHandshakeFailedError ? DeviceHttpError::Kind::certificate
                                                                    : DeviceHttpError::Kind::connection,
            withReason(QStringLiteral("Die sichere Verbindung %1 wurde abgelehnt").arg(words.towards),
                       tls->reason(words.subject)),
            0, reply.error());
    return DeviceHttpError(
        DeviceHttpError::Kind::connection,
        withReason(QStringLiteral("Keine Verbindung %1").arg(words.towards), reply.errorString()), 0,
        reply.error());
}

// Notes the certificate faults of a handshake that nothing excuses.
void noteRefusals(QNetworkReply* reply, const std::shared_ptr<Outcome>& outcome)
{
    // Taking notes without calling ignoreSslErrors() lets the handshake fail, as Qt does by
    // default; the list is needed later, when unanswered() looks for the reason.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [outcome](const QList<QSslError>& errors) { outcome->refused = errors; });
}

} // namespace

int DeviceHttpError::code() const
{
    // The first switch settles the kinds that need no closer look at the connection; only
    // Kind::connection goes on to Qt's network error. A refused port, for instance, has that kind
    // with ConnectionRefusedError and yields -1004.
    switch (m_kind) {
    case Kind::timeout:
        return -1001;
    case Kind::tooLarge:
        return -1103;
    case Kind::certificate:
        return m_networkError == QNetworkReply::SslHandshakeFailedError ? -1200 : -1202;
    case Kind::connection:
        break;
    }
    switch (m_networkError) {
    case QNetworkReply::ConnectionRefusedError:
        return -1004;
    case QNetworkReply::RemoteHostClosedError:
        return -1005;
    case QNetworkReply::HostNotFoundError:
        return -1006;
    case QNetworkReply::TimeoutError:
        return -1001;
    // No route to the host: the machine is not on a network.
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return -1009;
    default:
        return -1;
    }
}

QByteArray DeviceHttpClient::Response::header(const QByteArray& name) const
{
    // The first match wins if a name occurs more than once. An empty result may also be a header
    // sent without a value.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

DeviceHttpClient::DeviceHttpClient() : DeviceHttpClient(Options{}) {}

DeviceHttpClient::DeviceHttpClient(Options options)
    : m_options(std::move(options)), m_manager(std::make_unique<QNetworkAccessManager>())
{
    m_manager->setCookieJar(new NoCookies(m_manager.get()));
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies belong to the unique_ptr in send() and download(); one that the manager deleted by
    // itself could be gone while they still read it.
    m_manager->setAutoDeleteReplies(false);
    if (m_options.noProxy)
        m_manager->setProxy(QNetworkProxy::NoProxy);
}

DeviceHttpClient::~DeviceHttpClient()
{
    // Replies of this manager may still have events on their way from Qt's
    // network thread; the manager goes when the event loop is past them.
    m_manager.release()->deleteLater();
}

QCoro::Task<DeviceHttpClient::Response>
DeviceHttpClient::send(QByteArray verb, QUrl url, QList<std::pair<QByteArray, QByteArray>> headers,
                       QByteArray body, std::optional<CancelToken> cancel)
{
    if (cancel)
        cancel->check();
    QNetworkRequest request(url);
    // The redirect answer itself is the result: a 302 comes back with its status and its Location
    // header.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // setRawHeader() replaces, so of two entries with the same name the later one is sent.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);

    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_options.trustedCertificates.isEmpty()) {
            // The extra anchors join the defaults; setting them alone would drop trust in the
            // usual authorities.
            QList<QSslCertificate> anchors = tls.caCertificates();
            anchors += m_options.trustedCertificates;
            tls.setCaCertificates(anchors);
        }
        request.setSslConfiguration(tls);
    }

    // An empty body passes no device at all. Otherwise the buffer must outlive the transfer, as Qt
    // reads from it while sending, so the reply becomes its parent once it exists and takes it
    // along when deleted.
    QBuffer* upload = nullptr;
    if (!body.isEmpty()) {
        upload = new QBuffer;
        upload->setData(body);
        upload->open(QIODevice::ReadOnly);
    }
    std::unique_ptr<QNetworkReply, LaterDeletion> reply(m_manager->sendCustomRequest(request, verb, upload));
    if (upload)
        upload->setParent(reply.get());

    // Shared, because the handlers stay connected until the reply's later deletion, which can come
    // after this coroutine's frame is gone.
    auto outcome = std::make_shared<Outcome>();
    QNetworkReply* const raw = reply.get();
    const qint64 cap = m_options.maxBodyBytes;
    const std::optional<QByteArray> pin = m_options.pinnedSha256;

    QTimer deadline;
    deadline.setSingleShot(true);
    // The reason is written before abort(), which can finish the reply at once and so resume the
    // coroutine that reads it. The other handlers keep the same order.
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, outcome] {
        outcome->failure = DeviceHttpError::Kind::timeout;
        raw->abort();
    });
    // Runs once over the whole exchange and is never restarted, so a slow but steady transfer can
    // end here too.
    deadline.start(m_options.timeoutMs);

    QTimer idle;
    idle.setSingleShot(true);
    if (m_options.idleTimeoutMs > 0) {
        QObject::connect(&idle, &QTimer::timeout, raw, [raw, outcome] {
            outcome->failure = DeviceHttpError::Kind::timeout;
            raw->abort();
        });
        // Each sign of progress starts the wait over. With a limit of 5000 ms, data arriving after
        // 4 s moves the end from 5 s to 9 s, unless the deadline comes first. The timer is the
        // context of these connections, so they end with it and the reference in the lambda stays
        // valid.
        const auto moving = [&idle, ms = m_options.idleTimeoutMs] { idle.start(ms); };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &idle, moving);
        QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, moving);
        QObject::connect(raw, &QNetworkReply::uploadProgress, &idle, moving);
        idle.start(m_options.idleTimeoutMs);
    }

    // The token is a plain flag, so it is looked at rather than listened to.
    QTimer watch;
    if (cancel) {
        QObject::connect(&watch, &QTimer::timeout, raw, [raw, outcome, token = *cancel] {
            if (token.cancelled()) {
                outcome->cancelled = true;
                raw->abort();
            }
        });
        watch.start(cancelPollMs);
    }

    // The cap is enforced while the answer arrives, so an endless body costs nothing.
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, outcome, cap] {
        // An announced length settles the matter before the body is read. With a cap of 1048576
        // bytes, 1048577 is refused and 1048576 still passes; without the header the running count
        // below takes over.
        const QVariant length = raw->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > cap) {
            outcome->failure = DeviceHttpError::Kind::tooLarge;
            raw->abort();
        }
    });
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [raw, outcome, cap](qint64 received, qint64) {
                         if (received > cap) {
                             outcome->failure = DeviceHttpError::Kind::tooLarge;
                             raw->abort();
                         }
                     });
    if (!pin) {
        noteRefusals(raw, outcome);
    } else {
        // Self-signed device certificates are fine when they are the pinned one.
        QObject::connect(raw, &QNetworkReply::sslErrors, raw,
                         [raw, outcome, pin](const QList<QSslError>& errors) {
                             if (fingerprint(raw->sslConfiguration().peerCertificate()) == *pin) {
                                 raw->ignoreSslErrors(errors);
                             } else {
                                 outcome->failure = DeviceHttpError::Kind::certificate;
                                 raw->abort();
                             }
                         });
        // Also for a chain that verified: nothing is sent to another certificate.
        QObject::connect(raw, &QNetworkReply::encrypted, raw, [raw, outcome, pin] {
            // A chain without faults never raises sslErrors, so without this check a certificate
            // signed by any trusted authority would get past the pin.
            if (fingerprint(raw->sslConfiguration().peerCertificate()) != *pin) {
                outcome->failure = DeviceHttpError::Kind::certificate;
                raw->abort();
            }
        });
    }

    co_await raw;
    deadline.stop();
    idle.stop();
    watch.stop();

    // Cancellation goes first, so a caller who gave up gets CancelledError even if a limit struck
    // too.
    if (outcome->cancelled)
        throw CancelledError();
    const Peer peer = m_options.peer;
    if (outcome->failure) {
        switch (*outcome->failure) {
        case DeviceHttpError::Kind::timeout:
            throw timedOut(peer);
        case DeviceHttpError::Kind::tooLarge:
            throw tooLarge(peer, raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
        case DeviceHttpError::Kind::certificate:
            throw wrongCertificate(peer);
        // No handler in send() records this kind; such failures leave no status and are thrown
        // below.
        case DeviceHttpError::Kind::connection:
            break;
        }
    }

    // The status decides, not the reply's error(): Qt reports an error for a 404 as well, yet that
    // is an answer the caller gets as a response.
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw unanswered(peer, *raw, *outcome);

    Response response;
    response.status = status.toInt();
    response.url = url;
    response.body = raw->readAll();
    // The handlers judge by the announced length and by progress reports; this last test counts
    // the bytes really read.
    if (response.body.size() > cap)
        throw tooLarge(peer, response.status);
    for (const auto& pair : raw->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    co_return response;
}

QCoro::Task<DeviceHttpClient::Download> DeviceHttpClient::download(QUrl url, QString path,
                                                                   std::optional<CancelToken> cancel)
{
    if (cancel)
        cancel->check();
    // The file is emptied before the request starts, so earlier content is gone even if the
    // transfer then fails; a token cancelled beforehand still leaves it alone.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw FileError(QStringLiteral("%1 konnte nicht angelegt werden: %2").arg(path, file.errorString()));

    QNetworkRequest request(url);
    // Qt follows redirects itself here, but not from HTTPS down to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    if (url.scheme() == QLatin1String("https")) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_options.trustedCertificates.isEmpty()) {
            QList<QSslCertificate> anchors = tls.caCertificates();
            anchors += m_options.trustedCertificates;
            tls.setCaCertificates(anchors);
        }
        request.setSslConfiguration(tls);
    }
    std::unique_ptr<QNetworkReply, LaterDeletion> reply(m_manager->get(request));
    QNetworkReply* const raw = reply.get();
    auto outcome = std::make_shared<Outcome>();
    const qint64 cap = m_options.maxBodyBytes;
    qint64 written = 0;
    bool writeFailed = false;

    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, outcome] {
        outcome->failure = DeviceHttpError::Kind::timeout;
        raw->abort();
    });
    deadline.start(m_options.timeoutMs);
    QTimer idle;
    idle.setSingleShot(true);
    if (m_options.idleTimeoutMs > 0) {
        QObject::connect(&idle, &QTimer::timeout, raw, [raw, outcome] {
            outcome->failure = DeviceHttpError::Kind::timeout;
            raw->abort();
        });
        const auto moving = [&idle, ms = m_options.idleTimeoutMs] { idle.start(ms); };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, &idle, moving);
        QObject::connect(raw, &QNetworkReply::downloadProgress, &idle, moving);
        idle.start(m_options.idleTimeoutMs);
    }
    QTimer watch;
    if (cancel) {
        QObject::connect(&watch, &QTimer::timeout, raw, [raw, outcome, token = *cancel] {
            if (token.cancelled()) {
                outcome->cancelled = true;
                raw->abort();
            }
        });
        watch.start(cancelPollMs);
    }
    noteRefusals(raw, outcome);
    // A redirect's own body is no part of the download.
    QObject::connect(raw, &QNetworkReply::redirected, raw, [&file, &written] {
        // File and counter start over together, so the final body begins at offset 0 and the cap
        // counts that body alone.
        file.seek(0);
        file.resize(0);
        written = 0;
    });
    // Each piece goes to the file as it arrives.
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [raw, outcome, cap, &file, &written, &writeFailed] {
        const QByteArray piece = raw->readAll();
        // Counted before writing, so the piece that crosses the cap is not written. With a cap of
        // 100 and 90 bytes so far, a piece of 20 makes 110 and ends the transfer with 90 in the
        // file.
        written += piece.size();
        if (written > cap) {
            outcome->failure = DeviceHttpError::Kind::tooLarge;
            raw->abort();
            return;
        }
        if (file.write(piece) != piece.size()) {
            writeFailed = true;
            raw->abort();
        }
    });

    co_await raw;
    deadline.stop();
    idle.stop();
    watch.stop();
    // Bytes may be left that no readyRead handler fetched; they are taken only after an
    // undisturbed transfer, since the others end in an exception anyway.
    if (!writeFailed && !outcome->failure && !outcome->cancelled) {
        const QByteArray rest = raw->readAll();
        written += rest.size();
        writeFailed = file.write(rest) != rest.size();
    }
    file.close();

    if (outcome->cancelled)
        throw CancelledError();
    // A write failure also aborts the reply, so it must be reported before the missing or partial
    // answer is judged as a network fault.
    if (writeFailed)
        throw FileError(
            QStringLiteral("%1 konnte nicht geschrieben werden: %2").arg(path, file.errorString()));
    if (outcome->failure == DeviceHttpError::Kind::timeout)
        throw timedOut(m_options.peer);
    if (outcome->failure == DeviceHttpError::Kind::tooLarge)
        throw tooLarge(m_options.peer, raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw unanswered(m_options.peer, *raw, *outcome);
    // Any status gets here, so after a 404 the file holds the body of the error answer and the
    // caller has to look at the status.
    co_return Download{status.toInt(), written, raw->url()};
}
