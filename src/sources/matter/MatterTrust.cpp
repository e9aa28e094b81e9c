/*
 * Turns the paged certificate list of the configured ledger into a set of DER certificates, and
 * converts that set to and from its stored JSON form. download() first lets rootList() follow the
 * list to its end, then starts one fetchInto() per reference in batches; each request goes through
 * fetch(), which applies the same status, host and size checks. Any failure on the way ends the
 * whole download, so a caller receives the full list or an exception. Coroutine arguments are
 * passed by value because they must outlive the suspensions.
 */
#include "MatterTrust.h"

#include "MatterFailure.h"
#include "MatterLedger.h"
#include "core/DataError.h"
#include "core/ExactJson.h"
#include "core/Household.h"
#include "feeds/FeedNetwork.h"
#include "platform/Settings.h"

#include <QRegularExpression>
#include <memory>
#include <openssl/x509.h>
#include <vector>

namespace {

constexpr qint64 largestAnswer = 9999999;
constexpr int largestPageCount = 20;
constexpr int batchSize = 6;

using MatterLedger::Reference;

[[noreturn]] void fail(const char* sentence)
{
    throw MatterFailure(QString::fromUtf8(sentence));
}

// Letters, digits and "-._~" as they are, every other byte of the UTF-8
// form percent-escaped.
QByteArray encodedComponent(const QString& text)
{
    // A lone surrogate has no UTF-8 form; converting it anyway would put a replacement character
    // into the request and ask for a different entry.
    if (!text.isValidUtf16())
        fail("Ungültiger CSA-Zertifikatseintrag.");
    return QUrl::toPercentEncoding(text);
}

// One ledger document: status 200 from the ledger's own host, within the
// size cap; its body.
QCoro::Task<QByteArray> fetch(QUrl url, QString ledgerHost)
{
    const FeedNetwork::Answer answer =
        co_await FeedNetwork::shared().get(url, FeedNetwork::defaultTimeout, largestAnswer);
    if (answer.oversized || answer.status != 200 || answer.url.host() != ledgerHost ||
        answer.body.size() > largestAnswer)
        fail("CSA-Zertifikate konnten nicht geladen werden.");
    co_return answer.body;
}

// The request paths appended later begin with "/", so a base ending in "/" would yield "//dcl".
// Several trailing slashes are all removed.
QByteArray withoutTrailingSlash(QByteArray base)
{
    while (base.endsWith('/'))
        base.chop(1);
    return base;
}

QCoro::Task<QList<Reference>> rootList(QByteArray base, QString host)
{
    QList<Reference> references;
    QByteArray target = base + "/dcl/pki/root-certificates";
    // Pages count from 0 and the last-page test comes before the limit test. A list that ends on
    // page 19, the twentieth, is accepted, while one that still names a next key there fails
    // instead of being cut short.
    for (int page = 0;; ++page) {
        const MatterLedger::RootPage list =
            MatterLedger::rootPage(co_await fetch(QUrl::fromEncoded(target, QUrl::StrictMode), host));
        references.append(list.references);
        if (!list.nextKey)
            break;
        if (page == largestPageCount - 1)
            fail("CSA-Zertifikatsliste unvollständig.");
        target = base + "/dcl/pki/root-certificates?pagination.key=" + encodedComponent(*list.nextKey);
    }
    if (references.isEmpty() || references.size() > 999)
        fail("CSA-Zertifikatsliste unvollständig.");
    co_return references;
}

QCoro::Task<QByteArray> certificate(QByteArray base, QString host, Reference reference)
{
    // Both parts are escaped because a "/" inside a subject would otherwise split the path; as
    // "%2F" it stays within its segment. StrictMode takes the escapes as written instead of
    // repairing them.
    const QByteArray target = base + "/dcl/pki/certificates/" + encodedComponent(reference.subject) + '/' +
                              encodedComponent(reference.subjectKeyID);
    co_return MatterLedger::certificate(co_await fetch(QUrl::fromEncoded(target, QUrl::StrictMode), host));
}

// What one certificate's task leaves behind, in the order the tasks end.
struct BatchResults
{
    QList<QByteArray> certificates;
    std::exception_ptr firstError;
    int pending = 0;
};

// Catches everything, so awaiting this task never throws and the batch can wait for its other
// requests. Only the first error is kept. The shared pointer keeps the results alive for as long
// as a task still uses them.
QCoro::Task<> fetchInto(std::shared_ptr<BatchResults> results, QByteArray base, QString host,
                        Reference reference)
{
    try {
        QByteArray der = co_await certificate(std::move(base), std::move(host), std::move(reference));
        results->certificates.append(std::move(der));
    } catch (...) {
        if (!results->firstError)
            results->firstError = std::current_exception();
    }
    --results->pending;
}

} // namespace

QUrl MatterTrust::ledger()
{
    return QUrl(Settings::open()->value(ledgerSetting, Household::matterLedger).toString());
}

QCoro::Task<MatterTrust> MatterTrust::download()
{
    const QUrl address = ledger();
    const QString host = address.host();
    const QByteArray base = withoutTrailingSlash(address.toEncoded());
    const QList<Reference> references = co_await rootList(base, host);

    QList<QByteArray> certificates;
    // With 14 references the batches cover 0 to 5, 6 to 11 and 12 to 13; std::min shortens the
    // last one.
    for (qsizetype start = 0; start < references.size(); start += batchSize) {
        // At most six requests in flight; a batch ends when all of them have.
        auto results = std::make_shared<BatchResults>();
        std::vector<QCoro::Task<>> tasks;
        for (qsizetype i = start; i < std::min(start + batchSize, references.size()); ++i) {
            ++results->pending;
            // A QCoro task starts running when it is created, so the requests of a batch overlap
            // although they are awaited one after another below.
            tasks.push_back(fetchInto(results, base, host, references[i]));
        }
        for (QCoro::Task<>& task : tasks)
            co_await task;
        // Rethrown only after every task of the batch has ended; the later batches are then not
        // started.
        if (results->firstError)
            std::rethrow_exception(results->firstError);
        certificates.append(results->certificates);
    }
    co_return MatterTrust{QDateTime::currentDateTimeUtc(), certificates};
}

QByteArray MatterTrust::certificateDER(const QString& pem)
{
    static const QString begin = QStringLiteral("-----BEGIN CERTIFICATE-----");
    static const QString end = QStringLiteral("-----END CERTIFICATE-----");
    const QString text = pem.trimmed();
    // The length test catches markers that share their dashes: "-----BEGIN CERTIFICATE-----END
    // CERTIFICATE-----" has 47 characters and passes both other tests, but the two markers need 27
    // + 25 = 52. Without it, the length given to mid() would be negative.
    if (!text.startsWith(begin) || !text.endsWith(end) || text.size() < begin.size() + end.size())
        fail("Ungültiges CSA-PEM-Zertifikat.");
    QString body = text.mid(begin.size(), text.size() - begin.size() - end.size());
    static const QRegularExpression space(QStringLiteral("\\s"));
    // PEM text is wrapped into lines, and the strict decoding below refuses line breaks.
    body.remove(space);
    const auto decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1 turns anything beyond Latin-1 into "?", which base64 refuses.
    if (!decoded || decoded.decoded.isEmpty())
        fail("Ungültiges CSA-Zertifikat.");
    const QByteArray& der = decoded.decoded;
    const auto* cursor = reinterpret_cast<const unsigned char*>(der.constData());
    // d2i_X509 moves the cursor behind what it has parsed. Only a cursor exactly at the end proves
    // a single certificate without trailing bytes. The parsed object serves this check alone and
    // is freed on both outcomes.
    X509* parsed = d2i_X509(nullptr, &cursor, long(der.size()));
    const bool whole =
        parsed && cursor == reinterpret_cast<const unsigned char*>(der.constData()) + der.size();
    X509_free(parsed);
    if (!whole)
        fail("Ungültiges CSA-Zertifikat.");
    return der;
}

QByteArray MatterTrust::encode() const
{
    ExactJson::Value list = ExactJson::Value::array();
    for (const QByteArray& der : certificates)
        list.push_back(der.toBase64().toStdString());
    ExactJson::Value json = ExactJson::Value::object();
    json["certificates"] = std::move(list);
    json["fetched"] = ExactJson::instant(fetched);
    return ExactJson::write(json);
}

MatterTrust MatterTrust::decode(const QByteArray& bytes)
{
    const ExactJson::Value json = ExactJson::parse(bytes);
    ExactJson::requireObject(json);
    MatterTrust trust;
    // One entry that is not a string or not valid base64 rejects the whole file; no shortened list
    // is returned.
    for (const ExactJson::Value& entry : ExactJson::requireArray(json, "certificates")) {
        if (!entry.is_string())
            throw DataError::schema(
                QStringLiteral("Das Feld „certificates“ fehlt oder hat einen ungültigen Typ."));
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray::fromStdString(entry.get<std::string>()), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw DataError::schema(
                QStringLiteral("Das Feld „certificates“ fehlt oder hat einen ungültigen Typ."));
        trust.certificates.append(decoded.decoded);
    }
    trust.fetched = ExactJson::requireInstant(json, "fetched");
    return trust;
}
