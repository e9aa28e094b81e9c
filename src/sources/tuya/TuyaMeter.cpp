/*
 * Converts socket readings, statistics and credentials to and from their stored JSON, and checks
 * statistics answers from the cloud. The fromJson methods read back what toJson wrote and throw at
 * the first missing or mistyped key. TuyaStatistics::decode is stricter, since its input comes
 * from outside: it tests the request's own parameters, then each key and value, and returns a
 * record only when all of them pass.
 */
#include "TuyaMeter.h"

#include "TuyaRules.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "sources/tapo/TapoError.h"

#include <QJsonDocument>
#include <charconv>
#include <cmath>

namespace {

// Negative because a clock set back between reading and display puts `received` slightly in the
// future.
constexpr qint64 earliestMs = -5000;
constexpr qint64 latestMs = 660000;

// An empty text passes, so the callers test the length first.
bool digitsOnly(QStringView text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// A decimal number with a decimal point, the whole text and nothing else.
std::optional<double> decimal(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty())
        return std::nullopt;
    double value = 0;
    const char* end = bytes.constData() + bytes.size();
    // from_chars ignores the locale and skips no leading blanks. With the fixed format "1.25" is
    // read whole, while "1e3" and "1,5" stop early and fail the comparison with end. The words
    // "inf" and "nan" do parse, hence the isfinite test.
    const auto [stop, failure] = std::from_chars(bytes.constData(), end, value, std::chars_format::fixed);
    if (failure != std::errc() || stop != end || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

} // namespace

bool TuyaMeter::fresh(const QDateTime& at) const
{
    // msecsTo returns 0 for an invalid time, which would count as perfectly fresh, so both times
    // are tested first. The status test keeps out sockets loaded from disk, whose status is a
    // different text.
    if (!online || status != cloudStatus || !received.isValid() || !at.isValid())
        return false;
    // With `received` at 12:00:00, 11:59:55 gives -5000 and 12:11:00 gives 660000; both still
    // count.
    const qint64 age = received.msecsTo(at);
    return age >= earliestMs && age <= latestMs;
}

QJsonObject TuyaMeter::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("received"), HistoryLines::encodeInstant(received)},
                       {QStringLiteral("online"), online},
                       {QStringLiteral("status"), status}};
    // An absent value gets no key at all, so reading it back gives "not measured" again and not 0.
    if (watts)
        object.insert(QStringLiteral("watts"), *watts);
    if (volts)
        object.insert(QStringLiteral("volts"), *volts);
    if (amps)
        object.insert(QStringLiteral("amps"), *amps);
    return object;
}

// Checks presence and type only; the id rule and duplicates are a matter for whoever reads the
// whole list.
TuyaMeter TuyaMeter::fromJson(const QJsonObject& object)
{
    TuyaMeter meter;
    meter.id = Json::requireString(object, QStringLiteral("id"));
    meter.name = Json::requireString(object, QStringLiteral("name"));
    meter.watts = Json::optionalDouble(object, QStringLiteral("watts"));
    meter.volts = Json::optionalDouble(object, QStringLiteral("volts"));
    meter.amps = Json::optionalDouble(object, QStringLiteral("amps"));
    meter.received = HistoryLines::requireInstant(object, QStringLiteral("received"));
    meter.online = Json::requireBool(object, QStringLiteral("online"));
    meter.status = Json::requireString(object, QStringLiteral("status"));
    return meter;
}

QString TuyaStatistics::id() const
{
    // For example "abc:days:202402". A device id that passed validID contains no colon, so the
    // three parts cannot run into each other.
    return device + QLatin1Char(':') + kind + QLatin1Char(':') + period;
}

QJsonObject TuyaStatistics::toJson() const
{
    QJsonObject map;
    for (auto entry = values.cbegin(); entry != values.cend(); ++entry)
        map.insert(entry.key(), entry.value());
    return QJsonObject{{QStringLiteral("device"), device},
                       {QStringLiteral("period"), period},
                       {QStringLiteral("kind"), kind},
                       {QStringLiteral("values"), map},
                       {QStringLiteral("received"), HistoryLines::encodeInstant(received)}};
}

TuyaStatistics TuyaStatistics::fromJson(const QJsonObject& object)
{
    TuyaStatistics record;
    record.device = Json::requireString(object, QStringLiteral("device"));
    record.period = Json::requireString(object, QStringLiteral("period"));
    record.kind = Json::requireString(object, QStringLiteral("kind"));
    const QJsonObject map = Json::requireObject(object, QStringLiteral("values"));
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        if (!entry.value().isDouble())
            throw DataError::schema(QStringLiteral("Ungültiger Wert „%1“ in „values“.").arg(entry.key()));
        record.values.insert(entry.key(), entry.value().toDouble());
    }
    record.received = HistoryLines::requireInstant(object, QStringLiteral("received"));
    return record;
}

TuyaStatistics TuyaStatistics::decode(const QByteArray& bytes, const QString& device, const QString& period,
                                      const QString& kind, const QDateTime& now)
{
    const TapoError invalid(QStringLiteral("Ungültige Tuya-Statistik."));
    const TapoError badValue(QStringLiteral("Ungültiger Tuya-Statistikwert."));
    const TapoError badDate(QStringLiteral("Ungültiges Tuya-Statistikdatum."));

    const bool days = kind == QLatin1String("days");
    // The period must fit the kind, six digits for days and four for months, because the keys are
    // compared with it below.
    if (!TuyaRules::validID(device) || (!days && kind != QLatin1String("months")) ||
        period.size() != (days ? 6 : 4) || !digitsOnly(period))
        throw invalid;

    const QJsonDocument document = Json::parse(bytes);
    if (!document.isObject())
        throw invalid;
    const QJsonValue member = document.object().value(kind);
    if (!member.isObject())
        throw invalid;

    TuyaStatistics record{device, period, kind, {}, now};
    const QJsonObject map = member.toObject();
    for (auto entry = map.constBegin(); entry != map.constEnd(); ++entry) {
        const QString key = entry.key();
        // For period "202402" the key "20240229" passes and "20240301" fails on the prefix. One
        // bad entry rejects the whole answer.
        if (key.size() != (days ? 8 : 6) || !key.startsWith(period) || !digitsOnly(key))
            throw badValue;
        // The values are expected as text, such as "1.25"; a JSON number is refused.
        if (!entry.value().isString())
            throw badValue;
        const std::optional<double> value = decimal(entry.value().toString());
        if (!value)
            throw badValue;
        // A month key is completed to its first day so that both kinds pass the same calendar
        // test: "202402" becomes "2024-02-01".
        const QString date = key.left(4) + QLatin1Char('-') + key.mid(4, 2) + QLatin1Char('-') +
                             (days ? key.right(2) : QStringLiteral("01"));
        const std::optional<QDate> parsed = Dates::parse(date);
        // Digits alone do not make a date: "20240230" gets this far and fails here. Comparing the
        // text written back also catches a parser that reads a date differently.
        if (!parsed || Dates::key(*parsed) != date)
            throw badDate;
        // Stored under the cloud's own key, not the dashed date.
        record.values.insert(key, *value);
    }
    return record;
}

QJsonObject TuyaCredentials::toJson() const
{
    return QJsonObject{{QStringLiteral("clientID"), clientID}, {QStringLiteral("secret"), secret}};
}

TuyaCredentials TuyaCredentials::fromJson(const QJsonObject& object)
{
    return TuyaCredentials{Json::requireString(object, QStringLiteral("clientID")),
                           Json::requireString(object, QStringLiteral("secret"))};
}
