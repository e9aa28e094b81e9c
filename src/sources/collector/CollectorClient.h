#pragma once

#include "CollectorConfiguration.h"
#include "CollectorPage.h"
#include "CollectorSource.h"
#include "CollectorStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// One HTTPS exchange with the household's collector per call: the collector
// is recognised by the SHA-256 fingerprint of its leaf certificate alone (no
// certificate authority, host name or validity check; a certificate that is
// not the pinned one gets no request byte, whoever signed it), and every
// request carries the bearer token. A plain value: each call builds its own
// network session and keeps nothing afterwards. The token goes only into the
// request header, never into a message.
class CollectorClient
{
public:
    static constexpr qint64 maximumAnswerBytes = 16000000;
    static constexpr qsizetype minimumTokenLength = 24;
    static constexpr int recordsPerPage = 500;

    CollectorClient(CollectorConfiguration configuration, QString token);

    // The answer's body of a 200 answer: a GET, or a PUT of JSON when a body
    // is given. Throws the configuration's MeterError, MeterError
    // ("Pi-Zugangsschlüssel fehlt." or "Pi-Anfrage fehlgeschlagen (HTTP …)…"
    // for any other status, redirects included, and for an answer over the
    // cap) or the transport's DeviceHttpError (unreachable, time-out,
    // certificate refused).
    QCoro::Task<QByteArray> request(QString path, std::optional<QByteArray> body = std::nullopt) const;

    QCoro::Task<CollectorStatus> status() const;
    QCoro::Task<CollectorPage> records(qint64 after) const;
    QCoro::Task<QList<CollectorSource>> sources() const;
    // Sends the complete list; the collector's "saved".
    QCoro::Task<bool> saveSources(QList<CollectorSource> sources) const;

    // "/v1/records?after=<cursor>&limit=500".
    static QString recordsPath(qint64 after);

    const CollectorConfiguration& configuration() const { return m_configuration; }

private:
    CollectorConfiguration m_configuration;
    QString m_token;
};
