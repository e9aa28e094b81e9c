/*
 * Turns one fetched page into day batches and hands them to the database in one call, together
 * with the old and the new cursor.
 */
#include "CollectorPageImport.h"

#include "core/Dates.h"
#include "core/HistoryDatabase.h"

#include <QJsonArray>

namespace {

// The day key follows the eight characters of "history-", where recentRecords in the store cuts it
// out again.
QString dayPath(const QString& folder, const QDateTime& instant)
{
    return folder + QStringLiteral("/history-") + Dates::key(instant) + QStringLiteral(".jsonl");
}

} // namespace

namespace CollectorPageImport {

void importPage(HistoryDatabase& database, const CollectorPage& page, qint64 after,
                const QString& expectedServer)
{
    // A page that fails its check throws here, before the database is touched.
    page.validate(after, expectedServer);

    QList<HistoryDatabase::DayData> days;
    for (const CollectorRecord& record : page.records) {
        days.append({dayPath(QStringLiteral("Collector"), record.received),
                     HistoryLines::line(QJsonArray{record.toJson()})});
        if (record.shelly)
            days.append({dayPath(QStringLiteral("Shelly"), record.shelly->received),
                         HistoryLines::line(QJsonArray{record.shelly->toJson()})});
    }
    database.importBatches(page.serverID, after, page.next, days);
}

} // namespace CollectorPageImport
