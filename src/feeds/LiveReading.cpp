/*
 * Turns the JSON body of one feed into a LiveReading with the power in watts, the time it was
 * measured and a note for the user. decode parses the root object and hands it to one function per
 * feed, which fills in a reading that already carries source and fetch time. Missing structure
 * throws, while a number or time that cannot be read leaves its field empty, except that the
 * studio feed needs at least one dated point. current judges from these fields whether the value
 * still counts, and toJson and fromJson carry a reading to JSON and back.
 */
#include "LiveReading.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/NumberText.h"

namespace {

using Json::number;
using Json::text;

// The result is in UTC: a July text ending in T12:00:00 gives 10:00:00, a January one 11:00:00.
std::optional<QDateTime> localWallClock(QStringView text)
{
    // "yyyy-MM-ddTHH:mm:ss" read strictly as Brussels local time.
    if (text.size() != 19 || text[10] != QLatin1Char('T'))
        return std::nullopt;
    const auto day = Dates::parse(text.left(10));
    if (!day)
        return std::nullopt;
    // Reads two digits as a number, "07" as 7. Anything else gives -1, which QTime treats as
    // invalid, so the one isValid check below also catches non-digits.
    const auto field = [&](qsizetype pos) {
        const char16_t high = text[pos].unicode(), low = text[pos + 1].unicode();
        if (high < u'0' || high > u'9' || low < u'0' || low > u'9')
            return -1;
        return (high - u'0') * 10 + (low - u'0');
    };
    if (text[13] != QLatin1Char(':') || text[16] != QLatin1Char(':'))
        return std::nullopt;
    const QTime time(field(11), field(14), field(17));
    if (!time.isValid())
        return std::nullopt;
    const QDateTime result(*day, time, Dates::timeZone());
    if (!result.isValid() || !Dates::fitsInternetDateTime(result))
        return std::nullopt;
    return result.toUTC();
}

void decodeHouse(const QJsonObject& root, LiveReading& reading)
{
    const QJsonValue latest = root.value(QStringLiteral("latest"));
    if (!latest.isObject())
        throw DataError::schema(QStringLiteral("Aktuelle PV-Werte fehlen"));
    const QJsonObject values = latest.toObject();
    // A missing pv_power is no error: watts stays empty, the note says so, and current then
    // answers false.
    reading.watts = number(values, QStringLiteral("pv_power"));
    if (const auto stamp = text(values, QStringLiteral("timestamp")))
        reading.measured = LiveReading::timestamp(stamp);
    reading.note = reading.watts
                       ? QStringLiteral("PV-Leistung aus latest.pv_power (W).")
                       : QStringLiteral("Die Quelle liefert derzeit keinen Leistungswert (pv_power).");
}

// The expected shape is two levels of objects under datapoints, groups and their points. A
// non-object at either level rejects the whole answer, while a point without a readable time is
// only skipped. With times 10:00, 10:05 and 10:05 the second point is kept; QJsonObject iterates
// in key order, so "first" does not mean first in the document.
void decodeStudio(const QJsonObject& root, LiveReading& reading)
{
    const auto malformed = [] {
        return DataError::schema(QStringLiteral("Aktuelle Atelier-Messpunkte fehlen"));
    };
    const QJsonValue datapoints = root.value(QStringLiteral("datapoints"));
    if (!datapoints.isObject())
        throw malformed();

    std::optional<QJsonObject> latestPoint;
    std::optional<QDateTime> latestTime;
    const QJsonObject groups = datapoints.toObject();
    for (const QJsonValue& group : groups) {
        if (!group.isObject())
            throw malformed();
        const QJsonObject points = group.toObject();
        for (const QJsonValue& point : points) {
            if (!point.isObject())
                throw malformed();
            const QJsonObject candidate = point.toObject();
            const auto stamp = text(candidate, QStringLiteral("timestamp"));
            const auto time = stamp ? LiveReading::timestamp(stamp) : std::nullopt;
            // Empty placeholders carry no time; among equal times the first one stays.
            if (time && (!latestTime || *time > *latestTime)) {
                latestTime = time;
                latestPoint = candidate;
            }
        }
    }
    if (!latestPoint)
        throw DataError::schema(QStringLiteral("Kein datierter Atelier-Messpunkt"));
    reading.measured = latestTime;
    // Only the newest dated point counts: without a pv_total there, watts stays empty rather than
    // taking an older point's value.
    reading.watts = number(*latestPoint, QStringLiteral("pv_total"));
    reading.note =
        QStringLiteral("Letzter datierter Messpunkt: pv_total (W). Leere Platzhalter werden ignoriert.");
}

void decodePulsar(const QJsonObject& root, LiveReading& reading)
{
    // Only the key has to exist. A value that number cannot read passes this check and ends in the
    // last branch below, with a dash in the note.
    if (!root.contains(QStringLiteral("charging_power")))
        throw DataError::schema(QStringLiteral("Wallbox-Leistung fehlt"));
    const std::optional<double> power = number(root, QStringLiteral("charging_power"));
    std::optional<QString> unit = text(root, QStringLiteral("charging_power_unit"));
    if (unit)
        unit = unit->toLower();

    const QString quoted = QStringLiteral("Leistung laut Quelle.");
    QString conversion;
    // Zero is the same in W and kW, so it is accepted without a unit.
    if (power && *power == 0) {
        reading.watts = 0;
        conversion = quoted;
    } else if (power && unit == QStringLiteral("w")) {
        reading.watts = *power;
        conversion = quoted;
    } else if (power && unit == QStringLiteral("kw")) {
        // 7.4 kW becomes 7400 W.
        reading.watts = *power * 1000;
        conversion = quoted;
    } else {
        // Without a known unit 7.4 could be W or kW, so watts stays empty and the bare number
        // appears in the note only.
        conversion = QStringLiteral("charging_power: %1; Einheit fehlt, keine Umrechnung.")
                         .arg(power ? NumberText::plain(*power) : QStringLiteral("—"));
    }

    if (const auto stamp = text(root, QStringLiteral("timestamp")))
        reading.measured = LiveReading::timestamp(stamp);
    reading.note =
        text(root, QStringLiteral("charging_status")).value_or(QString()) + QStringLiteral(". ") + conversion;
    if (!reading.measured)
        reading.note += QStringLiteral(" Kein Messzeitstempel vorhanden.");
}

void decodeTesla(const QJsonObject& root, LiveReading& reading)
{
    const QJsonValue summary = root.value(QStringLiteral("summary"));
    const QJsonValue derived = root.value(QStringLiteral("derived"));
    if (!summary.isObject() || !Json::isTrue(summary.toObject().value(QStringLiteral("ok"))) ||
        !derived.isObject())
        throw DataError::schema(QStringLiteral("Tesla-Abfrage unvollständig"));
    const QJsonObject values = derived.toObject();
    if (const auto kilowatts = number(values, QStringLiteral("estimated_power_kw")))
        reading.watts = *kilowatts * 1000;

    // The collector is optional; without a readable time in it the reading stays undated and is
    // never current. The UTC text is tried first, the local one only if that yields nothing.
    // timestamp accepts an absent text, so missing keys need no check here.
    const QJsonValue collector = root.value(QStringLiteral("collector"));
    if (collector.isObject()) {
        const QJsonObject stamps = collector.toObject();
        reading.measured = LiveReading::timestamp(text(stamps, QStringLiteral("finished_at_utc")));
        if (!reading.measured)
            reading.measured = LiveReading::timestamp(text(stamps, QStringLiteral("finished_at_local")));
    }
    reading.note = QStringLiteral("Berechnete Leistung aus estimated_power_kw. ") +
                   (Json::isTrue(values.value(QStringLiteral("charging_active")))
                        ? QStringLiteral("Ladevorgang aktiv.")
                        : QStringLiteral("Kein aktiver Ladevorgang laut Quelle."));
}

} // namespace

// offline stays false here; LiveData::load sets it and replaces fetched when the bytes come from a
// cache file. Parsing comes before the switch, so malformed JSON is reported as such even for
// teslaHistory, which never gives a reading.
LiveReading LiveReading::decode(const QByteArray& bytes, Source source, const QDateTime& fetched)
{
    const QJsonObject root = Json::parseObject(bytes, QStringLiteral("JSON-Objekt fehlt"));
    LiveReading reading;
    reading.source = source;
    reading.fetched = fetched;
    switch (source) {
    case Source::house:
        decodeHouse(root, reading);
        break;
    case Source::studio:
        decodeStudio(root, reading);
        break;
    case Source::pulsar:
        decodePulsar(root, reading);
        break;
    case Source::tesla:
        decodeTesla(root, reading);
        break;
    case Source::teslaHistory:
        throw DataError::schema(QStringLiteral("Ladehistorie ist keine Live-Leistungsquelle"));
    }
    return reading;
}

// Absent, empty and unreadable texts give nothing rather than an error. A text the first parser
// refuses is cut after the seconds, so whatever follows them is ignored.
std::optional<QDateTime> LiveReading::timestamp(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    if (auto internet = Dates::parseInternetDateTime(*text))
        return internet;
    if (text->size() < 19)
        return std::nullopt;
    return localWallClock(QStringView(*text).left(19));
}

bool LiveReading::current(const QDateTime& at) const
{
    // A pulsar reading never counts as current, however recent it is.
    if (source == Source::pulsar || offline || !watts || !measured)
        return false;
    const qint64 limitSeconds = source == Source::tesla ? 600 : 1800;
    // In milliseconds, so 1800.5 s is already too old.
    const qint64 ageMs = measured->msecsTo(at);
    // Both ends are inclusive. A house value measured at 12:00:00 is current from 11:55:00 to
    // 12:30:00, a tesla value to 12:10:00; the 300 seconds tolerate a measuring time slightly in
    // the future.
    return ageMs >= -300 * 1000 && ageMs <= limitSeconds * 1000;
}

// Empty watts and measured are left out rather than written as null; fromJson reads these two as
// optional and demands the other four.
QJsonObject LiveReading::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("source"), source.rawValue());
    if (watts)
        object.insert(QStringLiteral("watts"), *watts);
    if (measured)
        object.insert(QStringLiteral("measured"), Dates::internetDateTime(*measured));
    object.insert(QStringLiteral("fetched"), Dates::internetDateTime(fetched));
    object.insert(QStringLiteral("offline"), offline);
    object.insert(QStringLiteral("note"), note);
    return object;
}

// A new field has to be handled both here and in toJson, or a reading no longer compares equal
// after the round trip.
LiveReading LiveReading::fromJson(const QJsonObject& object)
{
    const QString raw = Json::requireString(object, QStringLiteral("source"));
    const auto decodedSource = Source::fromRawValue(raw);
    if (!decodedSource)
        throw DataError::schema(QStringLiteral("Unbekannte Datenquelle „%1“.").arg(raw));
    LiveReading reading;
    reading.source = *decodedSource;
    reading.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    reading.measured = Json::optionalDate(object, QStringLiteral("measured"));
    reading.fetched = Json::requireDate(object, QStringLiteral("fetched"));
    reading.offline = Json::requireBool(object, QStringLiteral("offline"));
    reading.note = Json::requireString(object, QStringLiteral("note"));
    return reading;
}
