#pragma once

#include <QList>
#include <QSslError>
#include <QString>
#include <optional>

class QNetworkReply;

// Why the TLS handshake of a reply failed, in words of our own. Qt's text for
// it repeats its own sentence and ends in the TLS library's English and error
// code, so it is never shown as it is.
class TlsFailure
{
public:
    enum class Cause
    {
        notTls,      // the port speaks something else, plain HTTP most often
        closed,      // the peer hung up during the handshake
        aborted,     // the peer ended the handshake with an alert
        certificate, // its certificate was refused
        unknown,
    };

    // The handshake failure of a finished reply, when it failed in its
    // handshake; `refused` are the certificate faults its sslErrors signal
    // reported and nobody ignored.
    static std::optional<TlsFailure> of(const QNetworkReply& reply, const QList<QSslError>& refused);

    // The cause as a clause without a final stop, the peer named by
    // `subject` ("Das Gerät", "Der Server"); empty when it is not known.
    QString reason(const QString& subject) const;

private:
    TlsFailure(Cause cause, QString certificateFault)
        : m_cause(cause), m_certificateFault(std::move(certificateFault))
    {
    }

    Cause m_cause;
    QString m_certificateFault; // Qt's own (German) text of the first fault
};
