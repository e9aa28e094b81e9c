/*
 * Converts single measurements to and from JSON and checks them. Decoding only demands keys and
 * types; ranges, source names and the match with an embedded sample are left to validate, so a
 * decoded record is not yet a checked one. The measuring point's ID stays the same over time, and
 * the record's ID is that ID plus the receive time.
 */
#include "CollectorRecord.h"

#include "core/Graphemes.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "core/NumberText.h"

#include <cmath>

namespace {

// 2000-01-01T00:00:00Z: nothing the collector recorded can be older.
constexpr qint64 earliestReceived = 946684800000;
// Five minutes, the same lead over the local clock that fresh accepts.
constexpr qint64 allowedAheadMs = 300000;

// Not empty, and at most `maximum` user-perceived characters.
bool lengthWithin(const QString& text, qsizetype maximum)
{
    return !text.isEmpty() && Graphemes::count(text, maximum) <= maximum;
}

// Absent passes because each reading is optional; NaN and infinity fail.
bool finiteOrAbsent(const std::optional<double>& value)
{
    return !value || std::isfinite(*value);
}

// An absent reading leaves no key, so it reads back as absent and is not mistaken for a measured
// 0.
void putOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

[[noreturn]] void invalidValue()
{
    throw MeterError::invalid(QStringLiteral("Ungültiger Messwert vom Pi."));
}

} // namespace

const QStringList& CollectorRecord::sources()
{
    static const QStringList names{
        QStringLiteral("Shelly"),   QStringLiteral("Feed"),   QStringLiteral("Tapo"), QStringLiteral("Tuya"),
        QStringLiteral("Dirigera"), QStringLiteral("Matter"), QStringLiteral("HTTP"), QStringLiteral("MQTT"),
    };
    return names;
}

QString CollectorRecord::measurementID() const
{
    // Source "Matter" with device "7" gives "Pi-Matter:7", while "Tapo" gives "Tapo:7". The field
    // itself keeps "Matter", the spelling that validate accepts.
    const QString family = source == QLatin1String("Matter") ? QStringLiteral("Pi-Matter") : source;
    return family + QLatin1Char(':') + device;
}

QString CollectorRecord::id() const
{
    return measurementID() + QLatin1Char(':') +
           NumberText::plain(double(received.toMSecsSinceEpoch()) / 1000.0);
}

bool CollectorRecord::fresh(const QDateTime& now) const
{
    // Negative when the record lies ahead of `now`. At an age of 200 s a "Tapo" record is stale,
    // but a "Feed" record is still fresh; both limits are inclusive.
    const double age = double(received.msecsTo(now)) / 1000.0;
    const bool slow = source == QLatin1String("Feed") || source == QLatin1String("Tuya");
    return age >= -300 && age <= (slow ? 900 : 180);
}

void CollectorRecord::validate(const QDateTime& now) const
{
    if (!sources().contains(source) || !lengthWithin(device, 256) || !lengthWithin(name, 512) || sequence < 1)
        invalidValue();
    const qint64 at = received.toMSecsSinceEpoch();
    // The validity test stands first because the milliseconds of an invalid date mean nothing.
    if (!received.isValid() || at < earliestReceived || at > now.toMSecsSinceEpoch() + allowedAheadMs)
        invalidValue();
    if (!finiteOrAbsent(watts) || !finiteOrAbsent(forwardKWh) || !finiteOrAbsent(returnedKWh))
        invalidValue();
    // Only the counters must not be negative. NaN < 0 is false, so this test relies on the
    // finiteness check before it.
    if ((forwardKWh && *forwardKWh < 0) || (returnedKWh && *returnedKWh < 0))
        invalidValue();

    if (!shelly)
        return;
    // The sample is checked first, so its own error wins over the mismatch error. Device and time
    // are held both in the record and in the sample and must agree exactly.
    shelly->validate();
    if (source != QLatin1String("Shelly") || device != shelly->measurementID() ||
        received != shelly->received)
        throw MeterError::invalid(QStringLiteral("Shelly-Zuordnung vom Pi stimmt nicht."));
}

QJsonObject CollectorRecord::toJson(HistoryLines::Epoch epoch) const
{
    QJsonObject object{
        {QStringLiteral("sequence"), sequence},
        {QStringLiteral("source"), source},
        {QStringLiteral("device"), device},
        {QStringLiteral("name"), name},
        {QStringLiteral("received"), HistoryLines::encodeInstant(received, epoch)},
    };
    putOptional(object, QStringLiteral("watts"), watts);
    putOptional(object, QStringLiteral("forwardKWh"), forwardKWh);
    putOptional(object, QStringLiteral("returnedKWh"), returnedKWh);
    if (shelly)
        object.insert(QStringLiteral("shelly"), shelly->toJson(epoch));
    return object;
}

CollectorRecord CollectorRecord::fromJson(const QJsonObject& object, HistoryLines::Epoch epoch)
{
    CollectorRecord record;
    record.sequence = Json::requireInteger(object, QStringLiteral("sequence"));
    record.source = Json::requireString(object, QStringLiteral("source"));
    record.device = Json::requireString(object, QStringLiteral("device"));
    record.name = Json::requireString(object, QStringLiteral("name"));
    // The epoch must be the one used for writing: the two forms lie 978307200 s apart, so a mix-up
    // shifts the record by 31 years.
    record.received = HistoryLines::requireInstant(object, QStringLiteral("received"), epoch);
    record.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    record.forwardKWh = Json::optionalDouble(object, QStringLiteral("forwardKWh"));
    record.returnedKWh = Json::optionalDouble(object, QStringLiteral("returnedKWh"));
    const QJsonValue sample = object.value(QStringLiteral("shelly"));
    // Only a missing key or null means "no sample"; another type, such as a text, goes on to
    // requireObject and fails there.
    if (!sample.isUndefined() && !sample.isNull())
        record.shelly = ShellySample::fromJson(Json::requireObject(object, QStringLiteral("shelly")), epoch);
    return record;
}
