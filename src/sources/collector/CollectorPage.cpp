/*
 * Converts a page of collector records to and from JSON and checks that it fits the request it
 * answers. fromJson() looks at structure and types alone; validate() then compares the page with
 * the cursor and server the caller expects. It checks the page as a whole before the records, and
 * it changes nothing, so the caller can reject a page before using any of it.
 */
#include "CollectorPage.h"

#include "core/DataError.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>

namespace {

// Shared by toJson() and fromJson(); different epochs in the two would shift every instant on a
// round trip.
constexpr auto apiEpoch = HistoryLines::Epoch::Unix1970;

// 8-4-4-4-12 hexadecimal digits, either case, nothing around them.
bool uuidText(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // The 32 digits and four hyphens make 36 characters, with the hyphens at indexes 8, 13, 18
        // and 23.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != QLatin1Char('-'))
                return false;
        } else {
            const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
                             (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
                             (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
            if (!hex)
                return false;
        }
    }
    return true;
}

[[noreturn]] void invalidState()
{
    throw MeterError::invalid(QStringLiteral("Ungültiger Synchronisierungsstand vom Pi."));
}

} // namespace

void CollectorPage::validate(qint64 after, const QString& expectedServer, const QDateTime& now) const
{
    // The server id is compared as text, so the same UUID in the other letter case is refused.
    if (!uuidText(serverID) || serverID != expectedServer || records.size() > maximumRecords || next < after)
        invalidState();
    // After cursor 100, a page ending with record 150 must say 150, and an empty page must say
    // 100. A larger value would skip records on the next request.
    if (next != (records.isEmpty() ? after : records.back().sequence))
        invalidState();
    // Such a page would leave the cursor where it is while promising more, so a caller that keeps
    // fetching would never finish.
    if (records.isEmpty() && hasMore)
        invalidState();

    // Starting at the cursor makes the first record prove itself too: after 100, a record 100 is
    // refused. Gaps are allowed, so 101 followed by 105 passes.
    qint64 previous = after;
    for (const CollectorRecord& record : records) {
        record.validate(now);
        if (record.sequence <= previous)
            throw MeterError::invalid(QStringLiteral("Pi-Verlauf ist nicht fortlaufend."));
        previous = record.sequence;
    }
}

QJsonObject CollectorPage::toJson() const
{
    QJsonArray array;
    for (const CollectorRecord& record : records)
        array.append(record.toJson(apiEpoch));
    return QJsonObject{
        {QStringLiteral("serverID"), serverID},
        {QStringLiteral("records"), array},
        {QStringLiteral("next"), next},
        {QStringLiteral("hasMore"), hasMore},
    };
}

CollectorPage CollectorPage::fromJson(const QJsonObject& object)
{
    CollectorPage page;
    page.serverID = Json::requireString(object, QStringLiteral("serverID"));
    // One element that is not an object rejects the whole page; skipping it would lose a record
    // unnoticed.
    for (const QJsonValue& record : Json::requireArray(object, QStringLiteral("records"))) {
        if (!record.isObject())
            throw DataError::schema(
                QStringLiteral("Das Feld „records“ fehlt oder hat einen ungültigen Typ."));
        page.records.append(CollectorRecord::fromJson(record.toObject(), apiEpoch));
    }
    page.next = Json::requireInteger(object, QStringLiteral("next"));
    page.hasMore = Json::requireBool(object, QStringLiteral("hasMore"));
    return page;
}
