/*
 * Answers the collector's HTTP requests from lists held in memory. The constructor hooks answer()
 * into the peer; a request goes first through the replaced answers, then the token check, then the
 * path, with page() cutting one slice out of the records. The setters and answer() share m_lock,
 * which is held until the reply is built, so a page hook runs under it and must not call a setter
 * of the fake: this QMutex cannot be locked twice on one thread.
 */
#include "FakeCollector.h"

#include "core/HistoryLines.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

LocalHttpPeer::Response json(const QByteArray& body)
{
    return {200, body, {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json")}}};
}

} // namespace

LocalHttpPeer::Response FakeCollector::reply(int status, QByteArray body)
{
    LocalHttpPeer::Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

FakeCollector::FakeCollector(const QHostAddress& address, std::optional<TlsIdentity> identity)
    : m_address(address)
{
    LocalHttpPeer::Options options;
    options.address = address;
    options.identity = std::move(identity);
    m_peer = std::make_unique<LocalHttpPeer>(options);
    m_peer->setHandler([this](const LocalHttpPeer::Request& request) { return answer(request); });
}

CollectorConfiguration FakeCollector::configuration() const
{
    return CollectorConfiguration{host(), port(), fingerprint(), true};
}

void FakeCollector::setServerID(const QString& serverID)
{
    QMutexLocker locker(&m_lock);
    m_serverID = serverID;
}

// Numbering goes on from the last record, or from 1 on an empty list. With count 3 at 12:00:00 the
// times are 11:59:57, :58 and :59, the devices plug-0 to plug-2 and the watts 10, 11 and 12; a
// second call starts again at plug-0 and 10 watts.
void FakeCollector::addRecords(int count)
{
    QMutexLocker locker(&m_lock);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 first = m_records.isEmpty() ? 1 : m_records.back().sequence + 1;
    // Spread over the last hours so that they stay within the history window.
    const QDateTime start = now.addSecs(-count);
    for (int i = 0; i < count; ++i) {
        CollectorRecord record;
        record.sequence = first + i;
        record.source = QStringLiteral("Tapo");
        record.device = QStringLiteral("plug-%1").arg(i % 3);
        record.name = QStringLiteral("Steckdose %1").arg(i % 3);
        record.received = start.addSecs(i);
        record.watts = 10.0 + i;
        m_records.append(record);
    }
}

void FakeCollector::setRecords(const QList<CollectorRecord>& records)
{
    QMutexLocker locker(&m_lock);
    m_records = records;
}

void FakeCollector::setSources(const QList<CollectorSource>& sources)
{
    QMutexLocker locker(&m_lock);
    m_sources = sources;
}

void FakeCollector::setSaved(bool saved)
{
    QMutexLocker locker(&m_lock);
    m_saved = saved;
}

void FakeCollector::setPageHook(PageHook hook)
{
    QMutexLocker locker(&m_lock);
    m_hook = std::move(hook);
}

void FakeCollector::setAnswer(const QByteArray& path, LocalHttpPeer::Response response)
{
    QMutexLocker locker(&m_lock);
    m_answers.insert(path, std::move(response));
}

QList<LocalHttpPeer::Request> FakeCollector::requests(const QByteArray& path) const
{
    QList<LocalHttpPeer::Request> matching;
    for (const LocalHttpPeer::Request& request : requests()) {
        if (request.path == path)
            matching.append(request);
    }
    return matching;
}

LocalHttpPeer::Response FakeCollector::answer(const LocalHttpPeer::Request& request)
{
    QMutexLocker locker(&m_lock);
    // Looked up ahead of the token check, so a replaced answer goes out for a wrong token too.
    if (const auto replaced = m_answers.constFind(request.path); replaced != m_answers.constEnd())
        return *replaced;
    if (request.headers.value("authorization") != QByteArray("Bearer ") + token)
        return reply(401, "{\"error\":\"unauthorized\"}");

    if (request.path == "/v1/status") {
        QJsonObject sources;
        for (const CollectorSource& source : m_sources)
            sources.insert(source.id, QJsonObject{{QStringLiteral("message"), QStringLiteral("OK")}});
        return json(compact(QJsonObject{
            {QStringLiteral("serverID"), m_serverID},
            {QStringLiteral("started"), 1781000000.5},
            {QStringLiteral("sources"), sources},
            {QStringLiteral("mqtt"), true},
        }));
    }
    if (request.path == "/v1/records") {
        // Without a question mark indexOf() gives -1 and the whole target is parsed; after then
        // reads as 0, which lies below the first number addRecords() gives out.
        const QUrlQuery query(QString::fromLatin1(request.target.mid(request.target.indexOf('?') + 1)));
        return page(query.queryItemValue(QStringLiteral("after")).toLongLong(),
                    query.queryItemValue(QStringLiteral("limit")).toInt());
    }
    if (request.path == "/v1/sources" && request.method == "GET")
        return json(CollectorSource::encodeList(m_sources));
    if (request.path == "/v1/sources" && request.method == "PUT") {
        // A refused list still gets status 200; only saved in the body tells, and the earlier list
        // stays.
        if (m_saved)
            m_sources = CollectorSource::decodeList(request.body);
        return json(compact(QJsonObject{{QStringLiteral("saved"), m_saved}}));
    }
    return reply(404, "{}");
}

// Expects m_records in rising sequence, since it stops at the first record that no longer fits.
// With records 1 to 5, after 1 and limit 2 it returns 2 and 3, next 3 and hasMore true; after 3 it
// returns 4 and 5 with hasMore false, as no further record is met. With nothing newer, next stays
// at after.
LocalHttpPeer::Response FakeCollector::page(qint64 after, int limit)
{
    QJsonArray records;
    qint64 next = after;
    bool more = false;
    for (const CollectorRecord& record : m_records) {
        if (record.sequence <= after)
            continue;
        if (records.size() == limit) {
            more = true;
            break;
        }
        records.append(record.toJson(HistoryLines::Epoch::Unix1970));
        next = record.sequence;
    }
    QJsonObject body{
        {QStringLiteral("serverID"), m_serverID},
        {QStringLiteral("records"), records},
        {QStringLiteral("next"), next},
        {QStringLiteral("hasMore"), more},
    };
    // Counts also while no hook is set, but not requests answered from m_answers or refused for
    // their token, as these do not reach page().
    const int index = m_pageRequests++;
    if (m_hook) {
        if (std::optional<LocalHttpPeer::Response> replaced = m_hook(index, after, body))
            return *replaced;
    }
    return json(compact(body));
}
