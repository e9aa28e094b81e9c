/*
 * Turns a device's JSON answers into one meter, sifts discovery answers and writes meters as CSV.
 * read() asks one method after another, lets the answers so far decide what to ask next and hands
 * the lot to decode(). A failed energy request arrives there as an empty object, so decode() sees
 * missing values and falls back to another source. decode() checks family and version itself and
 * does not rely on read() having done so.
 */
#include "TapoMeterRules.h"

#include "TapoError.h"
#include "TapoKlap.h"
#include "core/NumberText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <cmath>

namespace TapoMeterRules {

namespace {

const QString unsupported = QStringLiteral("Kein unterstütztes Tapo-Gerät mit bestätigter Energiemessung.");
const QString fallbackName = QStringLiteral("Tapo-Messgerät");

QString textOf(const QJsonValue& value)
{
    // Another type or a missing member gives an empty text, which the callers refuse as a family
    // and as an id.
    return value.isString() ? value.toString() : QString();
}

// Strict standard Base64 with padding, valid UTF-8, not empty.
std::optional<QString> nickname(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // Characters beyond Latin-1 become "?", which the strict decoder refuses.
    const QByteArray encoded = value.toString().toLatin1();
    // The decoder alone would accept text whose padding is missing, such as 6 characters without
    // "=". An empty string passes here and is caught by the test for an empty text below.
    if (encoded.size() % 4 != 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::Base64Encoding |
                                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    // Stateless makes a character cut off at the end an error instead of keeping its bytes for a
    // next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(*decoded);
    // The conversion runs when `text` is built, so hasError() says something only after that.
    if (utf8.hasError() || text.isEmpty())
        return std::nullopt;
    return text;
}

std::optional<double> scaled(const QJsonObject& object, const QString& key, double divisor)
{
    // A negative or non-numeric value counts as missing. 12345 with divisor 1000 gives 12.345.
    const std::optional<double> value = number(object.value(key));
    if (!value)
        return std::nullopt;
    return *value / divisor;
}

QString quoted(const QString& text)
{
    QString escaped = text;
    // Doubled quotes keep the cell whole: Lampe "A" becomes "Lampe ""A""", and a ";" inside stays
    // text.
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString decimal(const std::optional<double>& value)
{
    // A missing value leaves the cell empty, which sets it apart from a measured 0.
    return value ? NumberText::fixed(*value, 3) : QString();
}

// A method of the energy group: a device lacking it is still read from the
// others.
QCoro::Task<QJsonObject> optionalRequest(const QString& host, const TapoAccount& account,
                                         TapoReadMethod method, const CancelToken& cancel)
{
    // The reference parameters stay valid because read() awaits this task at once and its own
    // frame holds the objects.
    try {
        co_return co_await TapoKlap::request(host, account.username, account.password, method, cancel);
    } catch (const CancelledError&) {
        // This handler stands before the general one, so that a cancellation ends the read instead
        // of becoming an empty result.
        throw;
    } catch (const std::exception&) {
        co_return QJsonObject();
    }
}

} // namespace

bool allowedFamily(const QString& family)
{
    return families.contains(family.toUpper());
}

std::optional<QString> discoveryHost(const QByteArray& body, const QString& host)
{
    // Any datagram can arrive here, so each failed step returns none and throws nothing; one odd
    // answer must not end the search.
    if (!isLocalIPv4(host))
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue result = document.object().value(QStringLiteral("result"));
    if (!result.isObject())
        return std::nullopt;
    const QJsonValue family = result.toObject().value(QStringLiteral("device_type"));
    if (!family.isString() || !allowedFamily(family.toString()))
        return std::nullopt;
    const QJsonValue scheme = result.toObject().value(QStringLiteral("mgt_encrypt_schm"));
    if (!scheme.isObject())
        return std::nullopt;
    const QJsonValue encryption = scheme.toObject().value(QStringLiteral("encrypt_type"));
    if (!encryption.isString() || encryption.toString().toUpper() != QLatin1String("KLAP"))
        return std::nullopt;
    return host;
}

std::optional<int> energyVersion(const QJsonObject& components)
{
    const QJsonValue list = components.value(QStringLiteral("component_list"));
    if (!Json::isArrayOfObjects(list))
        return std::nullopt;
    for (const QJsonValue& element : list.toArray()) {
        const QJsonObject component = element.toObject();
        // The comparison includes the JSON type, so an id that is no string does not match. The
        // first match decides: if its version is unusable, later elements are not tried.
        if (component.value(QStringLiteral("id")) != QJsonValue(QStringLiteral("energy_monitoring")))
            continue;
        const QJsonValue version = component.value(QStringLiteral("ver_code"));
        if (!version.isDouble())
            return std::nullopt;
        const double value = version.toDouble();
        // The range is tested before the cast, since converting a double outside int's range is
        // undefined. 2.0 gives 2, while 2.5 and 3000000000 give none.
        if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > 2147483647.0)
            return std::nullopt;
        return int(value);
    }
    return std::nullopt;
}

TapoMeter decode(const QString& host, const QJsonObject& info, const QJsonObject& components,
                 const QJsonObject& energy, const QJsonObject& power, const QJsonObject& emeter,
                 const QDateTime& now)
{
    if (!isLocalIPv4(host) || !allowedFamily(textOf(info.value(QStringLiteral("type")))))
        throw TapoError(unsupported);
    const std::optional<int> version = energyVersion(components);
    // A version of 0 or below counts as no energy monitoring.
    if (!version || *version < 1)
        throw TapoError(unsupported);

    TapoMeter meter;
    // The sources in order of preference. The first two are in milliwatts and divided by 1000;
    // `current_power` from `power` is in watts already and taken as it is. A reading of 0 counts
    // as found, so an idle plug does not fall through to the next source.
    meter.watts = scaled(emeter, QStringLiteral("power_mw"), 1000);
    if (!meter.watts)
        meter.watts = scaled(energy, QStringLiteral("current_power"), 1000);
    if (!meter.watts)
        meter.watts = number(power.value(QStringLiteral("current_power")));
    meter.todayKWh = scaled(energy, QStringLiteral("today_energy"), 1000);
    meter.monthKWh = scaled(energy, QStringLiteral("month_energy"), 1000);
    // One of the three values is enough; the others may stay empty.
    if (!meter.watts && !meter.todayKWh && !meter.monthKWh)
        throw TapoError(
            QStringLiteral("Gerät meldet Energiemessung, liefert aber keinen lesbaren Messwert."));

    meter.id = textOf(info.value(QStringLiteral("device_id")));
    // The store matches meters by id, so two devices without one would overwrite each other.
    if (meter.id.isEmpty())
        throw TapoError(QStringLiteral("Stabile Geräte-ID fehlt."));

    const QJsonValue model = info.value(QStringLiteral("model"));
    meter.name = nickname(info.value(QStringLiteral("nickname")))
                     .value_or(model.isString() ? model.toString() : fallbackName);
    meter.model = model.isString() ? model.toString() : QStringLiteral("Tapo");
    meter.received = now;
    meter.deviceTime = Json::text(energy, QStringLiteral("local_time"));
    const QJsonValue on = info.value(QStringLiteral("device_on"));
    // Left empty when the device gives no boolean, so unknown is not shown as off.
    if (on.isBool())
        meter.isOn = on.toBool();
    meter.host = host;
    meter.status = TapoMeter::currentStatus;
    return meter;
}

// The parameters are taken by value because the coroutine outlives the call that started it.
QCoro::Task<TapoMeter> read(QString host, TapoAccount account, CancelToken cancel)
{
    const QJsonObject info =
        co_await TapoKlap::request(host, account.username, account.password, TapoReadMethod::info, cancel);
    // Tested before anything else is asked, so a lamp, for example, gets a single request.
    if (!allowedFamily(textOf(info.value(QStringLiteral("type")))))
        throw TapoError(
            QStringLiteral("Geräteklasse ausgeschlossen: nur Messsteckdosen und messende Schalter."));

    const QJsonObject components = co_await TapoKlap::request(host, account.username, account.password,
                                                              TapoReadMethod::components, cancel);
    const std::optional<int> version = energyVersion(components);
    if (!version || *version < 1)
        throw TapoError(QStringLiteral("Keine Energiemessung vorhanden; Gerät wird nicht aufgenommen."));

    const QJsonObject energy = co_await optionalRequest(host, account, TapoReadMethod::energy, cancel);
    QJsonObject emeter;
    if (*version != 1)
        emeter = co_await optionalRequest(host, account, TapoReadMethod::emeter, cancel);
    QJsonObject power;
    // These are the two values decode() prefers, tested by the same rule, so the extra request is
    // made just when its answer would be used.
    if (!number(energy.value(QStringLiteral("current_power"))) &&
        !number(emeter.value(QStringLiteral("power_mw"))))
        power = co_await optionalRequest(host, account, TapoReadMethod::power, cancel);

    co_return decode(host, info, components, energy, power, emeter, QDateTime::currentDateTimeUtc());
}

QString csv(const QList<TapoMeter>& meters)
{
    QStringList rows;
    for (const TapoMeter& meter : meters) {
        rows.append(QStringList{quoted(meter.name), quoted(meter.model), meter.host, decimal(meter.watts),
                                decimal(meter.todayKWh), decimal(meter.monthKWh),
                                meter.received.toUTC().toString(Qt::ISODate), quoted(meter.status)}
                        .join(QLatin1Char(';')));
    }
    // The newline stands between rows, so the last row has none; an empty list gives the header
    // line alone.
    return QStringLiteral("Gerät;Modell;IP;W;Heute kWh;Monat kWh;Empfangen;Status\n") +
           rows.join(QLatin1Char('\n'));
}

} // namespace TapoMeterRules
