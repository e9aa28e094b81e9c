/*
 * Writes a snapshot as compact JSON, reads it back, and decides whether its PV value is recent
 * enough to count as live. Writing works from the inside out: values become finished JSON bytes,
 * an object writer collects them under their keys, and sorting happens once at the end, so the
 * order of the add calls has no effect on the output. Reading fills a local snapshot field by
 * field, and a bad field throws before anything is returned. Instants are written to the whole
 * second, so fractions of a second do not survive a round trip.
 */
#include "PowerSnapshot.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "platform/Paths.h"

#include <QDir>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

namespace {

// Builds one JSON object; the members are written sorted by key, whatever
// order they were added in.
class ObjectWriter
{
public:
    // The value must already be valid JSON, as it is written unchanged; a plain text has to go
    // through string() first. The key is neither escaped nor copied: it must outlive the writer,
    // which the literals used here do. Adding a key twice would write it twice.
    void add(QLatin1StringView key, QByteArray value) { m_members.append({key, std::move(value)}); }

    QByteArray finish()
    {
        // Latin-1 bytes are code points, so byte order is code-point order.
        std::sort(m_members.begin(), m_members.end(), [](const auto& a, const auto& b) {
            // Case counts in this order: "pvMeasured" comes before "pvWatts" because M precedes W,
            // and capitals precede small letters.
            return std::string_view(a.first.data(), a.first.size()) <
                   std::string_view(b.first.data(), b.first.size());
        });
        QByteArray out("{");
        for (qsizetype i = 0; i < m_members.size(); ++i) {
            if (i > 0)
                out += ',';
            out += '"';
            out.append(m_members[i].first.data(), m_members[i].first.size());
            out += "\":";
            out += m_members[i].second;
        }
        out += '}';
        return out;
    }

private:
    QList<std::pair<QLatin1StringView, QByteArray>> m_members;
};

// Quotes and escapes a text for JSON. Going byte by byte is enough, because in UTF-8 the bytes of
// a multi-byte character are all 0x80 or above and so cannot be mistaken for a quote, a backslash
// or a control character.
QByteArray string(const QString& text)
{
    static constexpr char hex[] = "0123456789abcdef";
    QByteArray out("\"");
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

// The shortest digits that read back to the same double; plain notation for
// everyday magnitudes, an exponent for the very small and the very large.
QByteArray number(double value, QLatin1StringView key)
{
    // JSON has no notation for NaN or infinity. The key is passed in only to name the field in the
    // error.
    if (!std::isfinite(value))
        throw DataError::schema(QStringLiteral("Der Wert „%1“ ist keine endliche Zahl.").arg(key));
    constexpr double exactIntegers = 9007199254740992.0; // 2^53
    const double magnitude = std::fabs(value);
    // Zero is listed separately because it lies below the lower limit. 0.0001 is written plainly,
    // 0.00005 as 5e-05, and 2^53 itself already as 9.007199254740992e+15.
    const bool plain = magnitude == 0 || (magnitude >= 1e-4 && magnitude < exactIntegers);
    // Neither notation needs more than about two dozen characters within these limits, so the
    // conversion cannot run out of room and its error code is not consulted. to_chars ignores the
    // locale, so the decimal separator is a point.
    char buffer[64];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), value,
                                      plain ? std::chars_format::fixed : std::chars_format::scientific);
    // The length comes from the end pointer, since to_chars writes no terminating zero.
    return QByteArray(buffer, result.ptr - buffer);
}

QByteArray instant(const QDateTime& value, QLatin1StringView key)
{
    const QDateTime utc = value.toUTC();
    // The year is checked after conversion to UTC, because that is what gets written in four
    // digits: 9999-12-31 23:30 at UTC-1 falls in the year 10000 and is refused.
    if (!value.isValid() || utc.date().year() < 1 || utc.date().year() > 9999)
        throw DataError::schema(QStringLiteral("Der Zeitpunkt „%1“ ist ungültig.").arg(key));
    // Fractions are cut off, not rounded: 12:00:59.900 becomes 12:00:59.
    return '"' + utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1() + '"';
}

QByteArray boolean(bool value)
{
    return value ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
}

// An absent value leaves no key behind, so a reader can tell it from a measured 0.
void addNumber(ObjectWriter& object, QLatin1StringView key, const std::optional<double>& value)
{
    if (value)
        object.add(key, number(*value, key));
}

// Joins the encoded elements in list order. An empty list gives "[]", which is different from a
// key that is left out.
template <typename T, typename Encode> QByteArray array(const QList<T>& elements, Encode encode)
{
    QByteArray out("[");
    for (qsizetype i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += encode(elements[i]);
    }
    out += ']';
    return out;
}

QByteArray encode(const PowerSource& source)
{
    ObjectWriter object;
    object.add(QLatin1StringView("id"), string(source.id));
    object.add(QLatin1StringView("name"), string(source.name));
    addNumber(object, QLatin1StringView("watts"), source.watts);
    if (source.measured)
        object.add(QLatin1StringView("measured"), instant(*source.measured, QLatin1StringView("measured")));
    object.add(QLatin1StringView("current"), boolean(source.current));
    return object.finish();
}

QByteArray encode(const PowerDay& day)
{
    ObjectWriter object;
    object.add(QLatin1StringView("day"), string(day.day));
    addNumber(object, QLatin1StringView("house"), day.house);
    addNumber(object, QLatin1StringView("studio"), day.studio);
    addNumber(object, QLatin1StringView("wallbox"), day.wallbox);
    object.add(QLatin1StringView("complete"), boolean(day.complete));
    return object.finish();
}

QByteArray encode(const PowerMeterPoint& point)
{
    ObjectWriter object;
    object.add(QLatin1StringView("day"), string(point.day));
    object.add(QLatin1StringView("bufferKWh"), number(point.bufferKWh, QLatin1StringView("bufferKWh")));
    return object.finish();
}

// Reading back: instants are internet date-times without a fraction of a second.
std::optional<QDateTime> optionalInstant(const QJsonObject& object, const QString& key)
{
    const std::optional<QString> text = Json::optionalString(object, key);
    if (!text)
        return std::nullopt;
    const std::optional<QDateTime> parsed = Dates::parseWholeSecondDateTime(*text);
    // A missing field is fine, but a text that is present and does not parse is an error, not an
    // absent value.
    if (!parsed)
        throw DataError::schema(QStringLiteral("Das Feld „%1“ enthält keinen gültigen Zeitpunkt.").arg(key));
    return parsed;
}

QDateTime requireInstant(const QJsonObject& object, const QString& key)
{
    // Called only for its exception on a missing field. Once it has passed, the optional below
    // holds a value or throws itself, so it can be dereferenced.
    Json::requireString(object, key);
    return *optionalInstant(object, key);
}

// T appears in no parameter and has to be named by the caller. One entry that is not an object
// rejects the whole list; nothing is skipped.
template <typename T, typename Decode>
QList<T> records(const QJsonArray& array, const QString& key, Decode decode)
{
    QList<T> result;
    result.reserve(array.size());
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Das Feld „%1“ enthält einen Eintrag, der kein Objekt ist.").arg(key));
        result.append(decode(element.toObject()));
    }
    return result;
}

template <typename T, typename Decode>
std::optional<QList<T>> optionalRecords(const QJsonObject& object, const QString& key, Decode decode)
{
    const QJsonValue value = object.value(key);
    // Missing and null both mean absent. An empty array yields an empty list instead, which keeps
    // the distinction toJson() makes.
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return records<T>(Json::requireArray(object, key), key, decode);
}

PowerSource decodeSource(const QJsonObject& object)
{
    return PowerSource{
        .id = Json::requireString(object, QStringLiteral("id")),
        .name = Json::requireString(object, QStringLiteral("name")),
        .watts = Json::optionalDouble(object, QStringLiteral("watts")),
        .measured = optionalInstant(object, QStringLiteral("measured")),
        .current = Json::requireBool(object, QStringLiteral("current")),
    };
}

PowerDay decodeDay(const QJsonObject& object)
{
    return PowerDay{
        .day = Json::requireString(object, QStringLiteral("day")),
        .house = Json::optionalDouble(object, QStringLiteral("house")),
        .studio = Json::optionalDouble(object, QStringLiteral("studio")),
        .wallbox = Json::optionalDouble(object, QStringLiteral("wallbox")),
        .complete = Json::requireBool(object, QStringLiteral("complete")),
    };
}

PowerMeterPoint decodeMeterPoint(const QJsonObject& object)
{
    return PowerMeterPoint{
        .day = Json::requireString(object, QStringLiteral("day")),
        .bufferKWh = Json::requireDouble(object, QStringLiteral("bufferKWh")),
    };
}

} // namespace

QString PowerSnapshot::filePath()
{
    return QDir(Paths::groupContainer()).filePath(fileName.toString());
}

bool PowerSnapshot::fresh(const QDateTime& now) const
{
    if (!pvMeasured)
        return false;
    // Positive when the instant lies in the past, negative when it lies ahead of this clock.
    const qint64 sinceGenerated = generated.msecsTo(now);
    const qint64 sinceMeasured = pvMeasured->msecsTo(now);
    // The limits differ at their edges: a snapshot generated exactly 180 s ago is no longer fresh,
    // while a measurement exactly 30 minutes old still is. Both ages must pass, so a newly
    // generated snapshot with an old PV reading does not count.
    return sinceGenerated < 180'000 && sinceGenerated >= -300'000 && sinceMeasured <= 1'800'000 &&
           sinceMeasured >= -300'000;
}

QByteArray PowerSnapshot::toJson() const
{
    ObjectWriter object;
    object.add(QLatin1StringView("generated"), instant(generated, QLatin1StringView("generated")));
    object.add(QLatin1StringView("day"), string(day));
    addNumber(object, QLatin1StringView("pvWatts"), pvWatts);
    if (pvMeasured)
        object.add(QLatin1StringView("pvMeasured"), instant(*pvMeasured, QLatin1StringView("pvMeasured")));
    addNumber(object, QLatin1StringView("todayKWh"), todayKWh);
    object.add(QLatin1StringView("todayComplete"), boolean(todayComplete));
    addNumber(object, QLatin1StringView("bufferKWh"), bufferKWh);
    if (meterDay)
        object.add(QLatin1StringView("meterDay"), string(*meterDay));
    // The lambda picks the overload; the bare name encode stands for several functions, and the
    // template could not deduce its type from that.
    object.add(QLatin1StringView("sources"), array(sources, [](const PowerSource& s) { return encode(s); }));
    // Tests for presence, not for content: a history without days is still written, as an empty
    // array.
    if (history)
        object.add(QLatin1StringView("history"),
                   array(*history, [](const PowerDay& d) { return encode(d); }));
    if (meterTrend)
        object.add(QLatin1StringView("meterTrend"),
                   array(*meterTrend, [](const PowerMeterPoint& p) { return encode(p); }));
    if (periodStart)
        object.add(QLatin1StringView("periodStart"), string(*periodStart));
    return object.finish();
}

// Checks the fields' presence and types only. Sort order and list lengths are taken as they stand
// in the bytes.
PowerSnapshot PowerSnapshot::fromJson(const QByteArray& bytes)
{
    const QJsonObject object =
        Json::parseObject(bytes, QStringLiteral("Der Schnappschuss ist kein JSON-Objekt."));
    PowerSnapshot snapshot;
    snapshot.generated = requireInstant(object, QStringLiteral("generated"));
    snapshot.day = Json::requireString(object, QStringLiteral("day"));
    snapshot.pvWatts = Json::optionalDouble(object, QStringLiteral("pvWatts"));
    snapshot.pvMeasured = optionalInstant(object, QStringLiteral("pvMeasured"));
    snapshot.todayKWh = Json::optionalDouble(object, QStringLiteral("todayKWh"));
    snapshot.todayComplete = Json::requireBool(object, QStringLiteral("todayComplete"));
    snapshot.bufferKWh = Json::optionalDouble(object, QStringLiteral("bufferKWh"));
    snapshot.meterDay = Json::optionalString(object, QStringLiteral("meterDay"));
    snapshot.sources = records<PowerSource>(Json::requireArray(object, QStringLiteral("sources")),
                                            QStringLiteral("sources"), decodeSource);
    snapshot.history = optionalRecords<PowerDay>(object, QStringLiteral("history"), decodeDay);
    snapshot.meterTrend =
        optionalRecords<PowerMeterPoint>(object, QStringLiteral("meterTrend"), decodeMeterPoint);
    snapshot.periodStart = Json::optionalString(object, QStringLiteral("periodStart"));
    return snapshot;
}
