/*
 * Turns the bytes of one feed answer into a Reading. decode parses the root object once and passes
 * it, with an empty Reading, to the decoder that fits the source; that decoder fills the fields in
 * place or throws when the document's shape is unusable. The two session lists go through
 * SessionBooking, which folds sessions into daily sums, and their lifetime is the total of those
 * days. The day maps and the charger snapshot take their lifetime from a figure in the document
 * instead.
 */
#include "Parser.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"

#include <QSet>

namespace {

using Json::number;
using Json::text;

// Handles two layouts of the same idea: house keeps an object with a "total" per day under
// "daily", the other source a bare number per day under "generation" / "this_day".
void decodeDayMap(const QJsonObject& root, Source source, Reading& reading)
{
    QJsonValue map;
    if (source == Source::house) {
        map = root.value(QStringLiteral("daily"));
    } else {
        const QJsonValue generation = root.value(QStringLiteral("generation"));
        if (generation.isObject())
            map = generation.toObject().value(QStringLiteral("this_day"));
    }
    // A missing key leaves the map undefined or null, which also fails isObject, so absent,
    // mistyped and empty maps all end in this one error.
    if (!map.isObject() || map.toObject().isEmpty())
        throw DataError::schema(QStringLiteral("Tageswerte fehlen oder haben ein unbekanntes Format."));

    const QJsonObject days = map.toObject();
    for (auto it = days.constBegin(); it != days.constEnd(); ++it) {
        const QJsonValue entry = it.value();
        std::optional<double> value;
        if (source == Source::house)
            value = entry.isObject() ? number(entry.toObject(), QStringLiteral("total")) : std::nullopt;
        else
            value = number(entry);
        const auto day = Dates::parse(it.key());
        // A bad entry costs just itself: of three entries with one unreadable day, two reach the
        // map and invalidCount becomes 1.
        if (!day || !value) {
            ++reading.invalidCount;
            continue;
        }
        reading.daily[*day] = *value;
    }
    // Reached with an empty map when every entry was skipped. Throwing here means a day-map
    // reading that is returned holds at least one day.
    if (reading.daily.empty())
        throw DataError::schema(QStringLiteral("Keine gültigen Tageswerte."));

    // An absent lifetime is no error and stays unset. The unchecked toObject is fine in the second
    // branch, since the map was found inside an object named "generation".
    if (source == Source::house)
        reading.lifetime = number(root, QStringLiteral("lifetime"));
    else
        reading.lifetime =
            number(root.value(QStringLiteral("generation")).toObject(), QStringLiteral("lifetime"));

    const QJsonValue meta = root.value(QStringLiteral("meta"));
    if (meta.isObject())
        reading.timestamp = text(meta.toObject(), QStringLiteral("updated"));
}

// Stands in for a counter where the feed's own total is not read. An empty map gives 0, not an
// absent value.
double sum(const std::map<QDate, double>& daily)
{
    double total = 0;
    for (const auto& [day, value] : daily)
        total += value;
    return total;
}

// A session list booked by day: an element that fails a test counts as
// invalid; the duplicate test comes last, so a broken element reserves no
// identity.
struct SessionBooking
{
    // Sessions are booked straight into the caller's reading, so it has to outlive the booking.
    Reading& reading;
    // Identities booked so far. Each decoder starts with an empty set, so duplicates are found
    // within one document.
    QSet<QString> taken;

    void book(const std::optional<QString>& identity, const std::optional<QString>& dayText,
              const std::optional<double>& energy)
    {
        if (!identity || !dayText) {
            ++reading.invalidCount;
            return;
        }
        // The first ten characters are the date part: "2025-03-07T18:20:00" is cut to
        // "2025-03-07". A shorter text is passed on whole.
        const auto day = Dates::parse(QStringView(*dayText).left(10));
        if (!day || !energy || taken.contains(*identity)) {
            ++reading.invalidCount;
            return;
        }
        taken.insert(*identity);
        // A new day starts at 0 and further sessions add to it: 5 kWh and 7.5 kWh on the same day
        // give 12.5.
        reading.daily[*day] += *energy;
    }
};

// A list whose sessions all fail still gives a reading, with no days and a lifetime of 0, unlike
// the day maps, which throw in that case.
void decodePulsar(const QJsonObject& root, Reading& reading)
{
    const QJsonValue sessions = root.value(QStringLiteral("charging_sessions"));
    if (!Json::isArrayOfObjects(sessions))
        throw DataError::schema(QStringLiteral("Ladevorgänge fehlen."));
    SessionBooking booking{reading, {}};
    for (const QJsonValue& element : sessions.toArray()) {
        const QJsonObject session = element.toObject();
        const auto date = text(session, QStringLiteral("date"));
        // The full date text doubles as the identity, so two sessions with the same text count
        // once and the second raises invalidCount.
        booking.book(date, date, number(session, QStringLiteral("added_energy")));
    }
    reading.lifetime = sum(reading.daily);
}

// A snapshot without daily values: only the lifetime counter and a true "ok" in the summary are
// required, while power, session energy and time stamp may be absent.
void decodeTesla(const QJsonObject& root, Reading& reading)
{
    const QJsonValue summary = root.value(QStringLiteral("summary"));
    const QJsonValue derived = root.value(QStringLiteral("derived"));
    const std::optional<double> lifetime =
        derived.isObject() ? number(derived.toObject(), QStringLiteral("lifetime_energy_kwh")) : std::nullopt;
    if (!summary.isObject() || !Json::isTrue(summary.toObject().value(QStringLiteral("ok"))) || !lifetime)
        throw DataError::schema(QStringLiteral("Tesla-Abfrage unvollständig oder Zähler fehlt."));

    const QJsonObject values = derived.toObject();
    reading.lifetime = lifetime;
    reading.power = number(values, QStringLiteral("estimated_power_kw"));
    reading.session = number(values, QStringLiteral("session_energy_kwh"));
    const QJsonValue collector = root.value(QStringLiteral("collector"));
    if (collector.isObject())
        reading.timestamp = text(collector.toObject(), QStringLiteral("finished_at_local"));
}

void decodeTeslaHistory(const QJsonObject& root, Reading& reading)
{
    const QJsonValue sessionsValue = root.value(QStringLiteral("sessions"));
    // text gives an optional, and an absent one is unequal to any string, so a document without
    // "schema" is refused like one with another value.
    if (text(root, QStringLiteral("schema")) != QStringLiteral("tesla_charger_history_v1") ||
        !Json::isArrayOfObjects(sessionsValue))
        throw DataError::schema(QStringLiteral("Tesla-Ladehistorie hat ein unbekanntes Format."));

    QJsonArray sessions = sessionsValue.toArray();
    const QJsonValue active = root.value(QStringLiteral("active_session"));
    // Last, so a finished entry with the same id wins over the running one.
    if (active.isObject())
        sessions.append(active);

    // If the list holds id "A" with 10 kWh and the running session is also "A" with 8 kWh, 10 is
    // booked and the second one adds 1 to invalidCount.
    SessionBooking booking{reading, {}};
    for (const QJsonValue& element : sessions) {
        const QJsonObject session = element.toObject();
        booking.book(text(session, QStringLiteral("id")), text(session, QStringLiteral("start_time_local")),
                     number(session, QStringLiteral("energy_kwh")));
    }
    reading.lifetime = sum(reading.daily);
    reading.timestamp = text(root, QStringLiteral("generated_at_local"));
    // The day the document was generated, not the day of the last session, so days without
    // charging up to then count as covered.
    if (reading.timestamp)
        reading.coverageEnd = Dates::parse(QStringView(*reading.timestamp).left(10));
}

} // namespace

namespace Parser {

Reading decode(const QByteArray& bytes, Source source)
{
    const QJsonObject root = Json::parseObject(bytes, QStringLiteral("JSON-Objekt fehlt."));
    Reading reading;
    switch (source) {
    case Source::house:
    case Source::studio:
        decodeDayMap(root, source, reading);
        break;
    case Source::pulsar:
        decodePulsar(root, reading);
        break;
    case Source::tesla:
        decodeTesla(root, reading);
        break;
    case Source::teslaHistory:
        decodeTeslaHistory(root, reading);
        break;
    }
    return reading;
}

} // namespace Parser
