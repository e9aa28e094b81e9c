#include "TlsFailure.h"

#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {

// Qt hands the TLS library's failure on only as text, "error:0A00010B:SSL
// routines::wrong version number"; its packed code is the stable part.
TlsFailure::Cause causeOf(const QString& detail)
{
    static const QRegularExpression packed(QStringLiteral("error:([0-9A-Fa-f]{8}):"));
    for (auto matches = packed.globalMatch(detail); matches.hasNext();) {
        bool read = false;
        const unsigned long code = matches.next().captured(1).toULong(&read, 16);
        if (!read || ERR_GET_LIB(code) != ERR_LIB_SSL)
            continue;
        switch (ERR_GET_REASON(code)) {
        // What a record that is no TLS record makes of its first bytes.
        case SSL_R_WRONG_VERSION_NUMBER:
        case SSL_R_PACKET_LENGTH_TOO_LONG:
        case SSL_R_HTTP_REQUEST:
        case SSL_R_HTTPS_PROXY_REQUEST:
        case SSL_R_UNKNOWN_PROTOCOL:
            return TlsFailure::Cause::notTls;
        case SSL_R_UNEXPECTED_EOF_WHILE_READING:
            return TlsFailure::Cause::closed;
        default:
            // The alerts a peer sends are numbered from this offset.
            if (ERR_GET_REASON(code) >= SSL_AD_REASON_OFFSET)
                return TlsFailure::Cause::aborted;
        }
    }
    return TlsFailure::Cause::unknown;
}

} // namespace

std::optional<TlsFailure> TlsFailure::of(const QNetworkReply& reply, const QList<QSslError>& refused)
{
    switch (reply.error()) {
    case QNetworkReply::SslHandshakeFailedError:
        if (!refused.isEmpty())
            return TlsFailure(Cause::certificate, refused.first().errorString());
        return TlsFailure(causeOf(reply.errorString()), QString());
    case QNetworkReply::RemoteHostClosedError:
        // Without the peer's certificate the handshake had not got far; a
        // connection reused from an earlier reply has it.
        if (reply.url().scheme() == QLatin1String("https") &&
            reply.sslConfiguration().peerCertificate().isNull())
            return TlsFailure(Cause::closed, QString());
        return std::nullopt;
    default:
        return std::nullopt;
    }
}

QString TlsFailure::reason(const QString& subject) const
{
    switch (m_cause) {
    case Cause::notTls:
        return QStringLiteral("%1 antwortet nicht über TLS").arg(subject);
    case Cause::closed:
        return QStringLiteral("%1 hat die Verbindung beim Aufbau der Verschlüsselung getrennt").arg(subject);
    case Cause::aborted:
        return QStringLiteral("%1 hat den Aufbau der Verschlüsselung abgebrochen").arg(subject);
    case Cause::certificate: {
        QString fault = m_certificateFault.trimmed();
        while (fault.endsWith(QLatin1Char('.')))
            fault.chop(1);
        return fault;
    }
    case Cause::unknown:
        break;
    }
    return QString();
}
