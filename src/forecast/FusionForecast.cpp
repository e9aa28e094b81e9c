/*
 * Turns forecast JSON into a FusionForecast and back, checks its rules and derives the figures for
 * one day's summary. decode() parses the bytes and fromJson() fills the fields, checking only
 * presence and type; ranges, dates and duplicates are left to validated(), which callers run
 * afterwards. summary() then picks a day's values, from which the hybrid figure and the axis
 * maximum are computed on demand. Reading and writing spell out the same key names separately, so
 * a renamed or added member has to change in both directions.
 */
#include "FusionForecast.h"

#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QJsonArray>
#include <QSet>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

// Shared by the checks on version, generation time, zone, current date and list lengths, so the
// text alone does not tell which of them failed.
const QString formatMessage =
    QStringLiteral("Fusion Forecast: unbekanntes Format oder ungültiger Zeitstempel.");
const QString duplicateMessage = QStringLiteral("Fusion Forecast: doppelte Tageswerte.");
const QString dayMessage = QStringLiteral("Fusion Forecast: ungültiges Tagesdatum.");
const QString energyMessage = QStringLiteral("Fusion Forecast: ungültiger Energiewert.");
const QString bandMessage = QStringLiteral("Fusion Forecast: vertauschtes Prognoseband.");
const QString daylightMessage = QStringLiteral("Fusion Forecast: ungültiger Tageslichtanteil.");

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

// Throws on the first present value that is negative, infinite or NaN; absent values pass. The
// isfinite test is needed because neither NaN nor positive infinity is less than 0. Signed figures
// such as biasKWh or the model's intercept are not passed here, so they may be negative.
void check(std::initializer_list<std::optional<double>> values)
{
    for (const std::optional<double>& value : values) {
        // -0 compares equal to 0 and so passes.
        if (value && (!std::isfinite(*value) || *value < 0))
            throw MeterError::invalid(energyMessage);
    }
}

std::optional<double> number(const QJsonObject& object, const char* name)
{
    return Json::optionalDouble(object, key(name));
}

// Inserts the member only when it has a value, which keeps null out of the written document. The
// template serves doubles, integers and strings alike, since QJsonValue converts from each of
// them.
template <typename T> void put(QJsonObject& object, const char* name, const std::optional<T>& value)
{
    if (value)
        object.insert(key(name), *value);
}

// Only the date is required; each figure may be absent. The key names must stay the same as in
// dayToJson(), or a saved day would lose that figure when it is read back.
FusionForecast::Day dayFromJson(const QJsonObject& object)
{
    FusionForecast::Day day;
    day.date = Json::requireString(object, key("date"));
    day.fusionKWh = number(object, "fusionKWh");
    day.aiKWh = number(object, "aiKWh");
    day.gtiKWh = number(object, "gtiKWh");
    day.actualKWh = number(object, "actualKWh");
    day.lower95KWh = number(object, "lower95KWh");
    day.upper95KWh = number(object, "upper95KWh");
    day.cloudCoverPercent = number(object, "cloudCoverPercent");
    return day;
}

QJsonObject dayToJson(const FusionForecast::Day& day)
{
    QJsonObject object{{key("date"), day.date}};
    put(object, "fusionKWh", day.fusionKWh);
    put(object, "aiKWh", day.aiKWh);
    put(object, "gtiKWh", day.gtiKWh);
    put(object, "actualKWh", day.actualKWh);
    put(object, "lower95KWh", day.lower95KWh);
    put(object, "upper95KWh", day.upper95KWh);
    put(object, "cloudCoverPercent", day.cloudCoverPercent);
    return object;
}

// The array itself is required but may be empty. An element that fails to decode throws out of the
// loop, so a partly read list is never returned.
QList<FusionForecast::Day> daysFromJson(const QJsonObject& object, const char* name)
{
    QList<FusionForecast::Day> days;
    const QList<QJsonObject> elements = Json::requireObjectArray(object, key(name));
    days.reserve(elements.size());
    for (const QJsonObject& element : elements)
        days.append(dayFromJson(element));
    return days;
}

QJsonArray daysToJson(const QList<FusionForecast::Day>& days)
{
    QJsonArray array;
    for (const FusionForecast::Day& day : days)
        array.append(dayToJson(day));
    return array;
}

// The values are matched to the members of Metrics by position, not by name. Reordering the three
// doubles in the struct would still compile but would swap the figures.
FusionForecast::Metrics metricsFromJson(const QJsonObject& object)
{
    return {number(object, "maeKWh"), number(object, "rmseKWh"), number(object, "biasKWh"),
            Json::optionalInteger(object, key("sampleCount"))};
}

QJsonObject metricsToJson(const FusionForecast::Metrics& metrics)
{
    QJsonObject object;
    put(object, "maeKWh", metrics.maeKWh);
    put(object, "rmseKWh", metrics.rmseKWh);
    put(object, "biasKWh", metrics.biasKWh);
    put(object, "sampleCount", metrics.sampleCount);
    return object;
}

// Keeps an absent metrics object apart from a present one without figures: the first gives
// nullopt, the second a Metrics whose members are all absent.
std::optional<FusionForecast::Metrics> optionalMetrics(const QJsonObject& object, const char* name)
{
    const std::optional<QJsonObject> metrics = Json::optionalObject(object, key(name));
    if (!metrics)
        return std::nullopt;
    return metricsFromJson(*metrics);
}

// Checks one list by itself, so the same date may stand in both forecast and history. Duplicates
// are searched in a full pass of their own before any value is looked at: a list with a repeated
// date and a negative energy reports the duplicate, wherever the two stand.
void validateDays(const QList<FusionForecast::Day>& days)
{
    QSet<QString> seen;
    seen.reserve(days.size());
    for (const FusionForecast::Day& day : days) {
        if (seen.contains(day.date))
            throw MeterError::invalid(duplicateMessage);
        seen.insert(day.date);
    }
    for (const FusionForecast::Day& day : days) {
        if (!Dates::parse(day.date))
            throw MeterError::invalid(dayMessage);
        // Runs before the band comparison, so both bounds are known to be finite there; a NaN
        // bound would make the comparison false and slip through. Equal bounds pass, and a band
        // with one bound missing is not compared.
        check({day.fusionKWh, day.aiKWh, day.gtiKWh, day.actualKWh, day.lower95KWh, day.upper95KWh});
        if (day.lower95KWh && day.upper95KWh && *day.upper95KWh < *day.lower95KWh)
            throw MeterError::invalid(bandMessage);
    }
}

} // namespace

QString FusionForecast::rawValue(Comparison comparison)
{
    switch (comparison) {
    case Comparison::fusion:
        return QStringLiteral("Fusion");
    case Comparison::ai:
        return QStringLiteral("KI");
    case Comparison::gti:
        return QStringLiteral("GTI");
    case Comparison::hybrid:
        return QStringLiteral("Hybrid 70/30");
    case Comparison::actual:
        return QStringLiteral("Gemessen");
    }
    // Reached only for a value outside the enumeration. With no default label in the switch, the
    // compiler can warn when a new series is added without its text.
    return {};
}

// The inverse of rawValue(), found by comparing the text of each series in turn, so the strings
// exist in one place only. The match is exact and case-sensitive: "KI" gives ai, "ki" gives
// nothing.
std::optional<FusionForecast::Comparison> FusionForecast::comparison(const QString& raw)
{
    for (Comparison candidate : allComparisons()) {
        if (rawValue(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

// comparison() searches this list, so a series left out here could not be found by its text even
// if rawValue() knows it.
QList<FusionForecast::Comparison> FusionForecast::allComparisons()
{
    return {Comparison::fusion, Comparison::ai, Comparison::gti, Comparison::hybrid, Comparison::actual};
}

// With KI at 10 and GTI at 20 the result is 7 + 6 = 13. A missing input makes the whole value
// absent instead of counting as 0, which would pull the mix down.
std::optional<double> FusionForecast::Summary::hybridKWh() const
{
    if (!aiKWh || !gtiKWh)
        return std::nullopt;
    return 0.7 * *aiKWh + 0.3 * *gtiKWh;
}

// Takes the greatest present value, including the computed hybrid and the upper band limit, and
// adds 8 percent of headroom. A measured 12.5 with an upper limit of 20 gives 21.6. A day peaking
// at 0.4 is raised to 1 first and gives 1.08, the same as a day without values, so the axis never
// shrinks to zero height.
double FusionForecast::Summary::chartMaximum() const
{
    std::optional<double> greatest;
    for (const std::optional<double>& value :
         {fusionKWh, aiKWh, gtiKWh, hybridKWh(), actualKWh, upper95KWh}) {
        if (value && (!greatest || *value > *greatest))
            greatest = value;
    }
    if (!greatest)
        return 1.08;
    return 1.08 * std::max(1.0, *greatest);
}

// Hybrid is computed on each call from KI and GTI; the other series are read straight from their
// members.
std::optional<double> FusionForecast::Summary::operator[](Comparison comparison) const
{
    switch (comparison) {
    case Comparison::fusion:
        return fusionKWh;
    case Comparison::ai:
        return aiKWh;
    case Comparison::gti:
        return gtiKWh;
    case Comparison::hybrid:
        return hybridKWh();
    case Comparison::actual:
        return actualKWh;
    }
    return std::nullopt;
}

// The checks run from the document's frame to its details, and the first failure decides the
// message. Later code builds on this: after it returns, generatedDate() has a value and can be
// dereferenced.
const FusionForecast& FusionForecast::validated() const
{
    if (schemaVersion != 1 && schemaVersion != 2)
        throw MeterError::invalid(formatMessage);
    if (!generatedDate())
        throw MeterError::invalid(formatMessage);
    if (!QTimeZone::isTimeZoneIdAvailable(timeZone.toUtf8()))
        throw MeterError::invalid(formatMessage);
    if (!Dates::parse(current.date))
        throw MeterError::invalid(formatMessage);
    // Both limits are inclusive, so 31 forecast days pass and 32 are refused. Testing the sizes
    // first also bounds the work of the per-day checks below.
    if (forecast.size() > maximumForecastDays || history.size() > maximumHistoryDays)
        throw MeterError::invalid(formatMessage);
    validateDays(forecast);
    validateDays(history);
    check({current.forecastKWh, current.actualKWh, current.lower95KWh, current.upper95KWh});
    if (current.lower95KWh && current.upper95KWh && *current.lower95KWh > *current.upper95KWh)
        throw MeterError::invalid(bandMessage);
    if (current.daylightProgress) {
        // A share from 0 to 1, both ends included, so 0.5 means half; a value of 50 is refused.
        const double share = *current.daylightProgress;
        if (!std::isfinite(share) || share < 0 || share > 1)
            throw MeterError::invalid(daylightMessage);
    }
    // The calibration figures follow the same finite, non-negative rule as the energies and
    // therefore fail with the energy message.
    if (calibration)
        check({calibration->gtiCorrectionFactor, calibration->uncertaintyRelativeSigma});
    return *this;
}

std::optional<QDateTime> FusionForecast::generatedDate() const
{
    return Dates::parseInternetDateTime(generatedAt);
}

// The age is negative when the document was generated after now. Both limits are exclusive: an age
// of exactly 3600000 ms is still fresh, as is a time exactly 300000 ms ahead, which leaves room
// for clocks that differ slightly.
bool FusionForecast::stale(const QDateTime& now) const
{
    const std::optional<QDateTime> generated = generatedDate();
    if (!generated)
        return true;
    const qint64 ageMs = generated->msecsTo(now);
    return ageMs > 3600000 || ageMs < -300000;
}

// Sorting has to come before std::unique, which drops only neighbouring repeats; today usually
// appears twice, once from the forecast and once from current. The sort compares text, which
// matches calendar order for dates written as yyyy-MM-dd. History days are not part of the list.
QStringList FusionForecast::summaryDates() const
{
    QStringList dates;
    dates.reserve(forecast.size() + 1);
    for (const Day& day : forecast)
        dates.append(day.date);
    dates.append(current.date);
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    return dates;
}

// For today the running figures in current take precedence over the forecast entry of the same
// date. Any other day comes from the forecast list alone; history is not searched. A day found in
// neither place yields a Summary with only its date set, not an error.
FusionForecast::Summary FusionForecast::summary(const QString& day) const
{
    Summary result;
    result.date = day;
    const auto found = std::find_if(forecast.cbegin(), forecast.cend(),
                                    [&day](const Day& candidate) { return candidate.date == day; });
    const Day* match = found == forecast.cend() ? nullptr : &*found;
    if (day == current.date) {
        result.fusionKWh = current.forecastKWh;
        // Current carries no KI or GTI figures, so these two come from today's forecast entry.
        // Without such an entry they stay absent, and hybridKWh() with them.
        if (match) {
            result.aiKWh = match->aiKWh;
            result.gtiKWh = match->gtiKWh;
        }
        result.actualKWh = current.actualKWh;
        result.lower95KWh = current.lower95KWh;
        result.upper95KWh = current.upper95KWh;
        result.daylightProgress = current.daylightProgress;
        result.actualIsFinal = current.actualIsFinal;
    } else if (match) {
        result.fusionKWh = match->fusionKWh;
        result.aiKWh = match->aiKWh;
        result.gtiKWh = match->gtiKWh;
        result.actualKWh = match->actualKWh;
        result.lower95KWh = match->lower95KWh;
        result.upper95KWh = match->upper95KWh;
    }
    return result;
}

// Writes the structure fromJson() reads, with the required members always present, even when
// empty. Nothing is validated here, and unknown keys of the received document are gone because
// decoding did not keep them.
QJsonObject FusionForecast::toJson() const
{
    QJsonObject siteObject{{key("name"), site.name}};
    put(siteObject, "installedCapacityKWp", site.installedCapacityKWp);
    put(siteObject, "inverterLimitKW", site.inverterLimitKW);

    QJsonObject currentObject{{key("date"), current.date}, {key("actualIsFinal"), current.actualIsFinal}};
    put(currentObject, "forecastKWh", current.forecastKWh);
    put(currentObject, "actualKWh", current.actualKWh);
    put(currentObject, "lower95KWh", current.lower95KWh);
    put(currentObject, "upper95KWh", current.upper95KWh);
    put(currentObject, "daylightProgress", current.daylightProgress);

    QJsonObject modelObject{{key("family"), model.family}};
    put(modelObject, "trainingSampleCount", model.trainingSampleCount);
    put(modelObject, "coefficientAI", model.coefficientAI);
    put(modelObject, "coefficientGTI", model.coefficientGTI);
    put(modelObject, "intercept", model.intercept);
    put(modelObject, "scale", model.scale);
    put(modelObject, "validationMAEKWh", model.validationMAEKWh);
    put(modelObject, "uncertaintyMethod", model.uncertaintyMethod);

    QJsonObject object{{key("schemaVersion"), schemaVersion}, {key("generatedAt"), generatedAt},
                       {key("timeZone"), timeZone},           {key("site"), siteObject},
                       {key("current"), currentObject},       {key("forecast"), daysToJson(forecast)},
                       {key("history"), daysToJson(history)}, {key("model"), modelObject}};
    // An absent calibration leaves the key out, while one without figures is written as an empty
    // object, so the two cases remain distinct in the file.
    if (calibration) {
        QJsonObject calibrationObject;
        put(calibrationObject, "gtiCorrectionFactor", calibration->gtiCorrectionFactor);
        put(calibrationObject, "uncertaintyRelativeSigma", calibration->uncertaintyRelativeSigma);
        object.insert(key("calibration"), calibrationObject);
    }
    if (performance) {
        QJsonObject performanceObject;
        put(performanceObject, "periodStart", performance->periodStart);
        put(performanceObject, "periodEnd", performance->periodEnd);
        if (performance->fusion)
            performanceObject.insert(key("fusion"), metricsToJson(*performance->fusion));
        if (performance->ai)
            performanceObject.insert(key("ai"), metricsToJson(*performance->ai));
        if (performance->gti)
            performanceObject.insert(key("gti"), metricsToJson(*performance->gti));
        object.insert(key("performance"), performanceObject);
    }
    return object;
}

// Fills a local document and returns it only at the end, so an exception from a Json call leaves
// the caller with no half-read result. A document that decodes may still break the rules of
// validated(), for example with schemaVersion 7 or a repeated date.
FusionForecast FusionForecast::fromJson(const QJsonObject& object)
{
    FusionForecast document;
    document.schemaVersion = Json::requireInteger(object, key("schemaVersion"));
    document.generatedAt = Json::requireString(object, key("generatedAt"));
    document.timeZone = Json::requireString(object, key("timeZone"));

    const QJsonObject siteObject = Json::requireObject(object, key("site"));
    document.site.name = Json::requireString(siteObject, key("name"));
    document.site.installedCapacityKWp = number(siteObject, "installedCapacityKWp");
    document.site.inverterLimitKW = number(siteObject, "inverterLimitKW");

    const QJsonObject currentObject = Json::requireObject(object, key("current"));
    document.current.date = Json::requireString(currentObject, key("date"));
    document.current.forecastKWh = number(currentObject, "forecastKWh");
    document.current.actualKWh = number(currentObject, "actualKWh");
    document.current.lower95KWh = number(currentObject, "lower95KWh");
    document.current.upper95KWh = number(currentObject, "upper95KWh");
    document.current.daylightProgress = number(currentObject, "daylightProgress");
    document.current.actualIsFinal = Json::requireBool(currentObject, key("actualIsFinal"));

    document.forecast = daysFromJson(object, "forecast");
    document.history = daysFromJson(object, "history");

    const QJsonObject modelObject = Json::requireObject(object, key("model"));
    document.model.family = Json::requireString(modelObject, key("family"));
    document.model.trainingSampleCount = Json::optionalInteger(modelObject, key("trainingSampleCount"));
    document.model.coefficientAI = number(modelObject, "coefficientAI");
    document.model.coefficientGTI = number(modelObject, "coefficientGTI");
    document.model.intercept = number(modelObject, "intercept");
    document.model.scale = number(modelObject, "scale");
    document.model.validationMAEKWh = number(modelObject, "validationMAEKWh");
    document.model.uncertaintyMethod = Json::optionalString(modelObject, key("uncertaintyMethod"));

    if (const auto calibrationObject = Json::optionalObject(object, key("calibration"))) {
        document.calibration = Calibration{number(*calibrationObject, "gtiCorrectionFactor"),
                                           number(*calibrationObject, "uncertaintyRelativeSigma")};
    }
    // Each of the three metrics is optional on its own, so a performance block may cover a period
    // for some series only.
    if (const auto performanceObject = Json::optionalObject(object, key("performance"))) {
        Performance performance;
        performance.periodStart = Json::optionalString(*performanceObject, key("periodStart"));
        performance.periodEnd = Json::optionalString(*performanceObject, key("periodEnd"));
        performance.fusion = optionalMetrics(*performanceObject, "fusion");
        performance.ai = optionalMetrics(*performanceObject, "ai");
        performance.gti = optionalMetrics(*performanceObject, "gti");
        document.performance = performance;
    }
    return document;
}

// Bytes that parse as JSON but hold an array or a bare value at the top are refused with this
// message.
FusionForecast FusionForecast::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Fusion Forecast: das Dokument ist kein JSON-Objekt.")));
}
