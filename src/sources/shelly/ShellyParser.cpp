/*
 * Turns the JSON answers of Shelly devices into samples with one unit for energy, kWh.
 * Info::decode() is strict about the types of its fields, while the two sample readers leave out
 * single unusable values and fail only when the answer is no object, no channel remains or a
 * sample does not validate. gen1Samples() walks two fixed arrays; samples() walks the keys of the
 * status object and picks the measuring components. The reception time passed in by the caller
 * goes into every sample, and the device clock serves only for a warning code.
 */
#include "ShellyParser.h"

#include "ShellyText.h"
#include "core/DataError.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

namespace {

// The one number rule of device answers: a finite JSON number, sign as sent.
std::optional<double> number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        return std::nullopt;
    return value.toDouble();
}

// An energy counter converted to kWh; a negative counter is no reading.
std::optional<double> counter(const QJsonObject& object, const QString& key, double divisor)
{
    // With a divisor of 1000, a counter of 2500 becomes 2.5. Zero is a valid reading; a negative,
    // missing or non-numeric counter gives no value.
    const std::optional<double> value = number(object, key);
    if (!value || *value < 0)
        return std::nullopt;
    return *value / divisor;
}

// Lets callers look up keys in a missing or wrongly typed member; each lookup then simply finds
// nothing.
QJsonObject objectOrEmpty(const QJsonValue& value)
{
    return value.isObject() ? value.toObject() : QJsonObject();
}

[[noreturn]] void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

// An explicit JSON null is treated like a missing key.
bool absent(const QJsonValue& value)
{
    return value.isUndefined() || value.isNull();
}

// Unlike number(), this does not swallow a wrong type: a text such as "true" throws, and only an
// absent value gives none.
std::optional<bool> optionalBool(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (absent(value))
        return std::nullopt;
    if (!value.isBool())
        wrongType(key);
    return value.toBool();
}

// The codes of an "errors" member that is a list of texts, else none.
QStringList codes(const QJsonObject& object)
{
    const QJsonValue value = object.value(QStringLiteral("errors"));
    if (!value.isArray())
        return {};
    QStringList result;
    for (const QJsonValue& code : value.toArray()) {
        // One entry that is not a text discards the whole list, including codes already collected.
        if (!code.isString())
            return {};
        result.append(code.toString());
    }
    return result;
}

ShellyPhase channelPhase(const QString& id, const std::optional<double>& watts, const QJsonObject& value)
{
    return ShellyPhase{id, watts, number(value, QStringLiteral("voltage")),
                       number(value, QStringLiteral("current"))};
}

// Builds the sample of one array element. The channel counts from zero and the phase from one, so
// index 2 of "emeters" becomes channel "emeters:2" with phase "3".
ShellySample gen1Sample(const QJsonObject& element, const QString& array, qsizetype index, double divisor,
                        const QString& device, const QDateTime& received)
{
    ShellySample sample;
    sample.device = device;
    sample.channel = array + QLatin1Char(':') + QString::number(index);
    sample.received = received;
    const QString phaseID = QString::number(index + 1);
    const QJsonValue valid = element.value(QStringLiteral("is_valid"));
    // Only an explicit false rejects the reading; a missing or non-boolean "is_valid" lets the
    // values through.
    if (valid.isBool() && !valid.toBool()) {
        // Whatever else the element carries, an invalid reading shows no value.
        sample.phases = {ShellyPhase{phaseID, std::nullopt, std::nullopt, std::nullopt}};
        sample.errors = {QStringLiteral("invalid_measurement")};
        return sample;
    }
    // Power keeps its sign, whereas the two counters go through counter() and are dropped when
    // negative.
    sample.watts = number(element, QStringLiteral("power"));
    sample.forwardKWh = counter(element, QStringLiteral("total"), divisor);
    sample.returnedKWh = counter(element, QStringLiteral("total_returned"), divisor);
    sample.phases = {channelPhase(phaseID, sample.watts, element)};
    return sample;
}

} // namespace

namespace ShellyParser {

Info Info::decode(const QByteArray& bytes)
{
    const QJsonObject object = Json::parseObject(
        bytes, QStringLiteral("Die Kennung des Shelly-Geräts hat ein unerwartetes Format."));
    Info info;
    // "model" wins over "type", and "type" becomes mandatory only when "model" is absent.
    if (const auto model = Json::optionalString(object, QStringLiteral("model")))
        info.model = *model;
    else
        info.model = Json::requireString(object, QStringLiteral("type"));
    // Without an "id" one is built from model and MAC address in lower case: "ABC" and "00FF" give
    // "abc-00ff". A missing "mac" is then an error.
    if (const auto id = Json::optionalString(object, QStringLiteral("id")))
        info.id = *id;
    else
        info.id = info.model.toLower() + QLatin1Char('-') +
                  Json::requireString(object, QStringLiteral("mac")).toLower();
    // When the key is absent or null, the default of 1 from the struct stays.
    if (!absent(object.value(QStringLiteral("gen"))))
        info.gen = Json::requireInteger(object, QStringLiteral("gen"));
    info.name = Json::optionalString(object, QStringLiteral("name"));
    info.app = Json::optionalString(object, QStringLiteral("app"));
    // "auth" is consulted only when "auth_en" is absent, so an "auth_en" of false is kept and not
    // overruled.
    info.authEnabled = optionalBool(object, QStringLiteral("auth_en"));
    if (!info.authEnabled)
        info.authEnabled = optionalBool(object, QStringLiteral("auth"));
    return info;
}

QList<ShellySample> gen1Samples(const QByteArray& bytes, const QString& device, const QDateTime& received)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isObject())
        throw MeterError::invalid(QStringLiteral("Ungültige Shelly-Gen1-Antwort."));
    const QJsonObject status = document.object();

    QList<ShellySample> result;
    // The divisors lead to kWh: 2000 Wh / 1000 and 120000 watt-minutes / 60000 both give 2.
    const std::pair<QString, double> arrays[] = {{QStringLiteral("emeters"), 1000.0},
                                                 {QStringLiteral("meters"), 60000.0}};
    for (const auto& [name, divisor] : arrays) {
        const QJsonValue array = status.value(name);
        // A missing array, or one holding anything but objects, is passed over, so a device with
        // just one of the two still works.
        if (!Json::isArrayOfObjects(array))
            continue;
        const QJsonArray elements = array.toArray();
        for (qsizetype i = 0; i < elements.size(); ++i)
            result.append(gen1Sample(elements.at(i).toObject(), name, i, divisor, device, received));
    }
    // Readings marked invalid count as results here; the error is for devices that offer no
    // measuring element at all.
    if (result.isEmpty())
        throw MeterError::invalid(QStringLiteral("Dieses Gen1-Gerät meldet keine Leistungsmessung."));
    // One sample that fails validation makes the whole answer fail; no partial list is returned.
    for (const ShellySample& sample : result)
        sample.validate();
    return result;
}

QList<ShellySample> samples(const QByteArray& bytes, const QString& device, const QDateTime& received)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isObject())
        throw MeterError::invalid(QStringLiteral("Ungültige Shelly-Antwort."));
    const QJsonObject status = document.object();

    bool skewed = false;
    // Compares in seconds and in both directions: a device clock 301 s ahead or behind sets the
    // flag, exactly 300 s does not. Without a usable "unixtime" nothing is flagged.
    if (const auto unixtime =
            number(objectOrEmpty(status.value(QStringLiteral("sys"))), QStringLiteral("unixtime")))
        skewed = std::fabs(double(received.toMSecsSinceEpoch()) / 1000.0 - *unixtime) > 300.0;

    QStringList keys = status.keys();
    // Gives the channels a fixed order. It is text order and not numeric.
    std::sort(keys.begin(), keys.end(), ShellyText::codePointLess);

    QList<ShellySample> result;
    for (const QString& key : keys) {
        const QJsonValue entry = status.value(key);
        if (!entry.isObject())
            continue;
        // "em1:2" splits into component "em1" and number "2". A key without a colon yields the
        // same text for both; an empty key or one of colons alone yields no parts and is skipped.
        const QStringList fields = key.split(QLatin1Char(':'), Qt::SkipEmptyParts);
        if (fields.isEmpty())
            continue;
        const QString component = fields.first();
        const QString n = fields.last();
        const QJsonObject value = entry.toObject();
        // The energy counters of an em or em1 channel sit in a sibling object with the same
        // number: "em:0" reads "emdata:0", "em1:1" reads "em1data:1".
        const QString dataKey =
            (component == QLatin1String("em") ? QStringLiteral("emdata:") : QStringLiteral("em1data:")) + n;
        const QJsonObject data = objectOrEmpty(status.value(dataKey));

        ShellySample sample;
        sample.device = device;
        sample.channel = key;
        sample.received = received;
        const QString channelName = QStringLiteral("Kanal ") + n;
        if (component == QLatin1String("em")) {
            sample.watts = number(value, QStringLiteral("total_act_power"));
            sample.forwardKWh = counter(data, QStringLiteral("total_act"), 1000.0);
            sample.returnedKWh = counter(data, QStringLiteral("total_act_ret"), 1000.0);
            // Phases A, B and C are always listed, even when the device sends no values for one,
            // so their positions stay fixed.
            for (const QChar letter : {QLatin1Char('a'), QLatin1Char('b'), QLatin1Char('c')}) {
                sample.phases.append(ShellyPhase{QString(letter.toUpper()),
                                                 number(value, letter + QStringLiteral("_act_power")),
                                                 number(value, letter + QStringLiteral("_voltage")),
                                                 number(value, letter + QStringLiteral("_current"))});
            }
        } else if (component == QLatin1String("em1")) {
            sample.watts = number(value, QStringLiteral("act_power"));
            sample.forwardKWh = counter(data, QStringLiteral("total_act_energy"), 1000.0);
            sample.returnedKWh = counter(data, QStringLiteral("total_act_ret_energy"), 1000.0);
            sample.phases = {channelPhase(channelName, sample.watts, value)};
        } else if (component == QLatin1String("switch") || component == QLatin1String("pm1")) {
            // A switch without power metering has neither key and is left out, instead of
            // appearing as a channel without values. One of the two keys is enough.
            if (!value.contains(QStringLiteral("apower")) && !value.contains(QStringLiteral("aenergy")))
                continue;
            sample.watts = number(value, QStringLiteral("apower"));
            // Here the counters are nested in the channel's own object, not in a sibling.
            sample.forwardKWh = counter(objectOrEmpty(value.value(QStringLiteral("aenergy"))),
                                        QStringLiteral("total"), 1000.0);
            sample.returnedKWh = counter(objectOrEmpty(value.value(QStringLiteral("ret_aenergy"))),
                                         QStringLiteral("total"), 1000.0);
            sample.phases = {channelPhase(channelName, sample.watts, value)};
        } else {
            // Other components, such as "sys", are no measuring channels and are ignored without
            // an error.
            continue;
        }

        QStringList errors = codes(value) + codes(data);
        if (skewed)
            errors.append(QStringLiteral("clock_skew"));
        // std::unique removes only neighbouring duplicates, so the sort must come first. It also
        // makes the order of the codes independent of where they came from.
        std::sort(errors.begin(), errors.end(), ShellyText::codePointLess);
        errors.erase(std::unique(errors.begin(), errors.end()), errors.end());
        sample.errors = errors;

        sample.validate();
        result.append(sample);
    }
    if (result.isEmpty())
        throw MeterError::invalid(
            QStringLiteral("Das Shelly-Gerät meldet keine unterstützte Energiemessung. "
                           "Unterstützt: Pro 3EM und Gen2+-Messkanäle EM, EM1, Switch/PM1."));
    return result;
}

} // namespace ShellyParser
