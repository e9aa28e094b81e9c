/*
 * Reads Home Connect appliance lists from two JSON forms and gives appliance states German labels.
 * decode() takes the feed's answer and fills missing texts with empty ones, while fromJson() takes
 * the form that toJson() writes and asks for every appliance field. Whether a snapshot still
 * counts as current is decided from its generation time and its offline mark.
 */
#include "HomeSnapshot.h"

#include "LiveReading.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QSet>

namespace {

// The names pair up by position with the pointers from fields(), so both lists must keep the same
// order; otherwise values land under the wrong key.
const QStringList fieldNames = {
    QStringLiteral("id"),        QStringLiteral("name"),     QStringLiteral("type"),
    QStringLiteral("operation"), QStringLiteral("progress"), QStringLiteral("remaining"),
    QStringLiteral("door"),      QStringLiteral("program"),  QStringLiteral("phase"),
};

// The value is compared in lower case, so the table's keys must be lower case: "RUNNING" finds
// "running" and becomes "Läuft". A value not in the table comes back with its original capitals.
QString label(const QString& value, std::initializer_list<std::pair<const char*, const char*>> table)
{
    const QString lowered = value.toLower();
    if (lowered.isEmpty() || lowered == QLatin1String("unknown"))
        return QStringLiteral("Unbekannt");
    for (const auto& [from, to] : table) {
        if (lowered == QLatin1String(from))
            return QString::fromUtf8(to);
    }
    return value;
}

// The fields of an appliance, in declaration order, for the JSON coding.
template <typename Appliance> auto fields(Appliance& a)
{
    // The type is deduced, so the pointers are read-only for the const object in toJson() and
    // writable in fromJson(). They point into the appliance, which must outlive the array.
    return std::array{&a.id,        &a.name, &a.type,    &a.operation, &a.progress,
                      &a.remaining, &a.door, &a.program, &a.phase};
}

} // namespace

QString HomeAppliance::status() const
{
    return label(operation, {{"ready", "Bereit"},
                             {"running", "Läuft"},
                             {"paused", "Pausiert"},
                             {"finished", "Beendet"},
                             {"inactive", "Inaktiv"},
                             {"offline", "Offline"},
                             {"unavailable", "Nicht verfügbar"}});
}

QString HomeAppliance::doorLabel() const
{
    return label(door, {{"open", "Offen"}, {"closed", "Geschlossen"}, {"locked", "Verriegelt"}});
}

QJsonObject HomeAppliance::toJson() const
{
    QJsonObject object;
    const auto values = fields(*this);
    // The count is the length of both the name list and the pointer array. A new field needs an
    // entry in each and a higher count here and in fromJson().
    for (int i = 0; i < 9; ++i)
        object.insert(fieldNames[i], *values[i]);
    return object;
}

HomeAppliance HomeAppliance::fromJson(const QJsonObject& object)
{
    HomeAppliance appliance;
    const auto values = fields(appliance);
    // Each of the nine fields is required, which is why toJson() writes empty ones as well.
    for (int i = 0; i < 9; ++i)
        *values[i] = Json::requireString(object, fieldNames[i]);
    return appliance;
}

HomeSnapshot HomeSnapshot::decode(const QByteArray& bytes)
{
    const QString missing = QStringLiteral("Home-Connect-Geräteliste fehlt");
    const QJsonObject root = Json::parseObject(bytes, missing);
    const QJsonValue list = root.value(QStringLiteral("appliances"));
    // Checked before the loop, since toObject() would silently turn any other element into an
    // empty object.
    if (!Json::isArrayOfObjects(list))
        throw DataError::schema(missing);

    HomeSnapshot snapshot;
    QSet<QString> seen;
    const QJsonArray elements = list.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonObject element = elements[i].toObject();
        const auto member = [&](const char* key) {
            return Json::text(element, QLatin1String(key)).value_or(QString());
        };
        HomeAppliance appliance;
        appliance.type = member("type");
        const QString givenName = member("name");
        appliance.id = member("haId");
        // The position keeps unnamed appliances of one type apart: type "Oven" without a name at
        // index 2 becomes "Oven--2". Such an id changes when the list's order does.
        if (appliance.id.isEmpty())
            appliance.id =
                appliance.type + QLatin1Char('-') + givenName + QLatin1Char('-') + QString::number(i);
        // The first entry with an id wins and later ones are dropped, so ids are unique within a
        // decoded snapshot.
        if (seen.contains(appliance.id))
            continue;
        seen.insert(appliance.id);
        // The placeholder is only for display; the id above was built from the name as sent.
        appliance.name = givenName.isEmpty() ? QStringLiteral("Home-Connect-Gerät") : givenName;
        appliance.operation = member("operation");
        appliance.progress = member("progress");
        appliance.remaining = member("remaining");
        appliance.door = member("door");
        appliance.program = member("program");
        appliance.phase = member("phase");
        snapshot.appliances.append(appliance);
    }
    snapshot.generated = LiveReading::timestamp(Json::text(root, QStringLiteral("generated_at")));
    return snapshot;
}

// Without a generation time the age is unknown, so the snapshot does not count as current.
bool HomeSnapshot::current(const QDateTime& at) const
{
    if (offline || !generated)
        return false;
    // The age is positive when the snapshot was generated before the given time. It may lie up to
    // 5 minutes in the future, which allows for clocks that differ, and up to 30 minutes in the
    // past, both limits included: one from 10:00 is current from 9:55 to 10:30.
    const qint64 ageMs = generated->msecsTo(at);
    return ageMs >= -300 * 1000 && ageMs <= 1800 * 1000;
}

QJsonObject HomeSnapshot::toJson() const
{
    QJsonObject object;
    // An unknown time is left out rather than written as a null, and fromJson() reads the key as
    // optional.
    if (generated)
        object.insert(QStringLiteral("generated"), Dates::internetDateTime(*generated));
    QJsonArray list;
    for (const HomeAppliance& appliance : appliances)
        list.append(appliance.toJson());
    object.insert(QStringLiteral("appliances"), list);
    object.insert(QStringLiteral("offline"), offline);
    return object;
}

HomeSnapshot HomeSnapshot::fromJson(const QJsonObject& object)
{
    HomeSnapshot snapshot;
    snapshot.generated = Json::optionalDate(object, QStringLiteral("generated"));
    for (const QJsonValue& element : Json::requireArray(object, QStringLiteral("appliances"))) {
        // Without this check a text or number in the list would be read as an object without
        // fields, and the error would name a field instead of the list.
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Das Feld „appliances“ enthält kein Objekt."));
        snapshot.appliances.append(HomeAppliance::fromJson(element.toObject()));
    }
    snapshot.offline = Json::requireBool(object, QStringLiteral("offline"));
    return snapshot;
}
