/*
 * Serves a paged list of root certificates and the certificate behind each reference as JSON. A
 * test fills m_roots and sets the switches; a client then asks for pages and builds certificate
 * targets from the subject and key id of their entries. answer() works out each response anew from
 * m_roots and the request, so no paging state is kept between requests. It takes no lock, so roots
 * and switches must be in place before the client starts.
 */
#include "FakeLedger.h"

#include "TlsIdentity.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

FakeLedger::FakeLedger()
{
    m_peer.setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

QByteArray FakeLedger::encode(const QString& text)
{
    // Encodes "/" and ":" too, so a subject with a slash stays one path segment: "AA:BB:00"
    // becomes "AA%3ABB%3A00".
    return QUrl::toPercentEncoding(text);
}

void FakeLedger::addRoots(int count)
{
    for (int i = 0; i < count; ++i) {
        const TlsIdentity identity = TlsIdentity::generate();
        // Numbering goes on from the roots already there, so repeated calls give distinct
        // references. The key id ends in two capital hex digits: root 10 gets "AA:BB:0A".
        const int n = int(m_roots.size());
        addRoot({QStringLiteral("MFIx+Ck/Root=%1").arg(n),
                 QStringLiteral("AA:BB:%1").arg(n, 2, 16, QLatin1Char('0')).toUpper(),
                 identity.certificate.toPem(), identity.certificate.toDer()});
    }
}

void FakeLedger::addRoot(Root root)
{
    m_roots.append(std::move(root));
}

QString FakeLedger::base() const
{
    return m_peer.url(QStringLiteral("/")).toString();
}

QList<QByteArray> FakeLedger::certificateTargets() const
{
    QList<QByteArray> targets;
    for (const LocalHttpPeer::Request& request : m_peer.requests()) {
        if (request.path.startsWith("/dcl/pki/certificates/"))
            targets.append(request.target);
    }
    return targets;
}

LocalHttpPeer::Response FakeLedger::answer(const LocalHttpPeer::Request& request)
{
    // Only the ledger's own name redirects, so the other name serves the document.
    if (m_redirect && request.headers.value("host").startsWith("127.0.0.1")) {
        QUrl other = m_peer.url(QString::fromLatin1(request.target));
        other.setHost(QStringLiteral("localhost"));
        return {302, {}, {{"Location", other.toEncoded()}}, 0};
    }
    if (request.path == "/dcl/pki/root-certificates") {
        const QUrlQuery query(QUrl::fromEncoded(request.target).query());
        // Only what follows the dash of a key counts: "page+/-2" is page 2. Without a key, or
        // without a number there, it is page 0.
        const int page = query.hasQueryItem(QStringLiteral("pagination.key"))
                             ? query.queryItemValue(QStringLiteral("pagination.key")).section(u'-', 1).toInt()
                             : 0;
        QJsonArray certs;
        for (qsizetype i = qsizetype(page) * m_pageSize;
             i < m_roots.size() && i < qsizetype(page + 1) * m_pageSize; ++i)
            certs.append(QJsonObject{{QStringLiteral("subject"), m_roots[i].subject},
                                     {QStringLiteral("subjectKeyId"), m_roots[i].subjectKeyID},
                                     {QStringLiteral("vid"), 4937}});
        QJsonObject document{
            {QStringLiteral("approvedRootCertificates"),
             QJsonObject{{QStringLiteral("schemaVersion"), 0}, {QStringLiteral("certs"), certs}}}};
        // With three roots and a page size of 2, page 0 names a next key because 2 < 3, and page 1
        // does not because 4 is past the end. Endless paging names one even after an empty page.
        if (m_endless || qsizetype(page + 1) * m_pageSize < m_roots.size())
            document.insert(
                QStringLiteral("pagination"),
                QJsonObject{{QStringLiteral("next_key"), QStringLiteral("page+/-%1").arg(page + 1)}});
        return {200, QJsonDocument(document).toJson(QJsonDocument::Compact), {}, 0};
    }
    if (request.path.startsWith("/dcl/pki/certificates/")) {
        LocalHttpPeer::Response response{404, {}, {}, 0};
        for (qsizetype i = 0; i < m_roots.size(); ++i) {
            const Root& root = m_roots[i];
            // The target is compared still encoded, so a client that leaves "/" or "+" bare in a
            // reference gets the 404.
            if (request.target ==
                "/dcl/pki/certificates/" + encode(root.subject) + '/' + encode(root.subjectKeyID)) {
                QJsonArray certs;
                // An empty pem still answers 200, with an empty "certs" array, unlike an unknown
                // reference.
                if (!root.pem.isEmpty())
                    certs.append(QJsonObject{{QStringLiteral("pemCert"), QString::fromLatin1(root.pem)},
                                             {QStringLiteral("subject"), root.subject}});
                response = {200,
                            QJsonDocument(QJsonObject{{QStringLiteral("approvedCertificates"),
                                                       QJsonObject{{QStringLiteral("certs"), certs}}}})
                                .toJson(QJsonDocument::Compact),
                            {},
                            0};
                // Roots 0 to 5 wait 240, 200, 160, 120, 80 and 40 ms; root 6 starts at 240 again.
                if (m_staggered)
                    response.delayMs = int(6 - i % 6) * 40;
            }
        }
        return response;
    }
    return {404, {}, {}, 0};
}
