/*
 * Judges the daily yields of two PV arrays, house and studio, and words what stands out as German
 * findings. days() joins energy rows and forecast into one evaluated entry per calendar day;
 * findings() then reads those entries and the threshold alone, so it needs the output of days() as
 * input. The studio is measured by its yield per kWp relative to the house on earlier days of
 * similar house yield, the house by its forecast and the lower band edge. Nothing is kept between
 * calls; the settings travel as values with their own range check and JSON form.
 */
#include "PVMonitor.h"

#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "core/NumberText.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

bool within(double value, double low, double high)
{
    return std::isfinite(value) && value >= low && value <= high;
}

// |x| × 100 without fraction digits; the wording says the direction.
QString percentText(double deviation)
{
    return NumberText::german(std::abs(deviation) * 100, 0) + QStringLiteral(" %");
}

} // namespace

// Returns this very object by reference, so the result must not outlive it. The lower limit of 3
// reference days keeps the median from resting on one or two ratios.
const PVMonitorSettings& PVMonitorSettings::validated() const
{
    if (!within(threshold, 0.05, 0.9) || window < 14 || window > 365 || !within(minimumHouseSpecific, 0, 5) ||
        !within(similarity, 0.05, 1) || minimumReferenceDays < 3 || minimumReferenceDays > 60)
        throw MeterError::invalid(QStringLiteral(
            "PV-Überwachung: Schwelle 5–90 %, Fenster 14–365 Tage, Mindestertrag 0–5 kWh/kWp."));
    return *this;
}

QJsonObject PVMonitorSettings::toJson() const
{
    return {{QStringLiteral("threshold"), threshold},
            {QStringLiteral("window"), window},
            {QStringLiteral("minimumHouseSpecific"), minimumHouseSpecific},
            {QStringLiteral("similarity"), similarity},
            {QStringLiteral("minimumReferenceDays"), minimumReferenceDays}};
}

// Ranges are not checked here, only presence and type; storedSettings() therefore runs validated()
// on the result before using it.
PVMonitorSettings PVMonitorSettings::fromJson(const QJsonObject& object)
{
    PVMonitorSettings settings;
    settings.threshold = Json::requireDouble(object, QStringLiteral("threshold"));
    settings.window = Json::requireInteger(object, QStringLiteral("window"));
    settings.minimumHouseSpecific = Json::requireDouble(object, QStringLiteral("minimumHouseSpecific"));
    settings.similarity = Json::requireDouble(object, QStringLiteral("similarity"));
    settings.minimumReferenceDays = Json::requireInteger(object, QStringLiteral("minimumReferenceDays"));
    return settings;
}

// These texts become part of id(), which is stored to remember posted findings. Changing one makes
// the stored ids of that kind unrecognisable.
QString PVMonitorFinding::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::studioLow:
        return QStringLiteral("studioLow");
    case Kind::studioHigh:
        return QStringLiteral("studioHigh");
    case Kind::houseLow:
        return QStringLiteral("houseLow");
    case Kind::houseMissing:
        return QStringLiteral("houseMissing");
    case Kind::studioMissing:
        return QStringLiteral("studioMissing");
    }
    return {};
}

// Inverts rawValue() by trying each kind, so the spellings exist only once. A new kind must join
// this list too, or its text reads back as nullopt. The comparison is case-sensitive.
std::optional<PVMonitorFinding::Kind> PVMonitorFinding::kindFromRaw(const QString& raw)
{
    for (Kind candidate :
         {Kind::studioLow, Kind::studioHigh, Kind::houseLow, Kind::houseMissing, Kind::studioMissing}) {
        if (rawValue(candidate) == raw)
            return candidate;
    }
    return std::nullopt;
}

QString PVMonitorFinding::titleOf(Kind kind)
{
    switch (kind) {
    case Kind::studioLow:
        return QStringLiteral("PV Atelier unter Erwartung");
    case Kind::studioHigh:
        return QStringLiteral("PV Atelier über Erwartung");
    case Kind::houseLow:
        return QStringLiteral("PV Haus unter Fusion-Prognose");
    case Kind::houseMissing:
        return QStringLiteral("PV Haus ohne Tageswert");
    case Kind::studioMissing:
        return QStringLiteral("PV Atelier ohne Tageswert");
    }
    return {};
}

namespace PVMonitorMath {

// Takes its own copy because sorting reorders it. With an even count the two middle values are
// averaged: {0.9, 1.1, 1.0, 1.2} sorts to 0.9, 1.0, 1.1, 1.2 and gives 1.05. A single outlier
// hardly moves the result, unlike a mean.
std::optional<double> median(QList<double> values)
{
    if (values.isEmpty())
        return std::nullopt;
    std::sort(values.begin(), values.end());
    const qsizetype middle = values.size() / 2;
    if (values.size() % 2 == 1)
        return values[middle];
    return (values[middle - 1] + values[middle]) * 0.5;
}

// An empty optional in a result means that step could not be judged. Example: house 20 kWh at 10
// kWp is 2.0 kWh/kWp, studio 3 kWh at 2 kWp is 1.5, so the ratio is 0.75; against an expected
// ratio of 1.0 the studio deviates by -0.25.
QList<PVMonitorDay> days(const QList<EnergyRow>& rows, const std::optional<FusionForecast>& forecast,
                         double houseKWp, double studioKWp, const PVMonitorSettings& settings, int count,
                         const QDateTime& through, const std::optional<QString>& studioCommissioned)
{
    QList<PVMonitorDay> result;
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes.
    if (!(houseKWp > 0) || !(studioKWp > 0) || count < 1)
        return result;
    const QDate end = Dates::day(through);

    // Both tables hold pointers into the caller's rows and forecast, which must stay unchanged
    // until the loop ends. When several rows share a day, the first one counts.
    QHash<QString, const EnergyRow*> byDay;
    byDay.reserve(rows.size());
    for (const EnergyRow& row : rows) {
        const QString key = Dates::key(row.date);
        if (!byDay.contains(key))
            byDay.insert(key, &row);
    }
    QHash<QString, const FusionForecast::Day*> forecastByDay;
    if (forecast) {
        for (const FusionForecast::Day& day : forecast->history)
            forecastByDay.insert(day.date, &day);
        // Inserted after the history on purpose: insert replaces, so a day found in both lists
        // takes its values from here.
        for (const FusionForecast::Day& day : forecast->forecast)
            forecastByDay.insert(day.date, &day);
    }
    // Day keys are compared as text, which matches calendar order because year, month and day come
    // in that order with fixed width.
    const auto beforeCommissioning = [&](const QString& key) {
        return studioCommissioned && key < *studioCommissioned;
    };
    // A zero house yield would divide by zero: such a day is never judged
    // and never counts as a reference, whatever the minimum.
    const auto judgeable = [&](double specific) {
        return specific > 0 && settings.minimumHouseSpecific <= specific;
    };

    result.reserve(count);
    // Counts down to 0 so the oldest day comes first: a count of 3 ending on 14 June gives 12, 13
    // and 14 June. Days without a row still get an entry.
    for (int offset = count - 1; offset >= 0; --offset) {
        const QDate date = end.addDays(-offset);
        PVMonitorDay day;
        day.day = Dates::key(date);
        const EnergyRow* row = byDay.value(day.day);
        if (row && row->house) {
            day.house = row->house;
            day.houseSpecific = *row->house / houseKWp;
        }
        // A studio value dated before commissioning is dropped, and the day is marked not
        // applicable so that findings() does not report it as missing.
        const bool before = beforeCommissioning(day.day);
        if (!before && row && row->studio) {
            day.studio = row->studio;
            day.studioSpecific = *row->studio / studioKWp;
        }
        day.studioApplicable = !before;

        if (!before && day.houseSpecific && day.studioSpecific && judgeable(*day.houseSpecific)) {
            const double houseSpecific = *day.houseSpecific;
            day.ratio = *day.studioSpecific / houseSpecific;
            QList<double> ratios;
            // Starts at the day before, so a day is never its own reference. The window counts
            // calendar days, not rows: gaps shrink the sample instead of extending the search. The
            // rows must reach back past the first evaluated day; with 30 days and a window of 60,
            // the oldest reference lies 89 days before the end.
            for (qint64 i = 1; i <= settings.window; ++i) {
                const QString key = Dates::key(date.addDays(-i));
                const EnergyRow* candidate = byDay.value(key);
                if (!candidate || !candidate->house || beforeCommissioning(key) || !candidate->studio)
                    continue;
                // The tolerance is relative to the judged day: at 4.0 kWh/kWp and a similarity of
                // 0.25, reference days from 3.0 to 5.0 count.
                const double specific = *candidate->house / houseKWp;
                if (!judgeable(specific) ||
                    std::abs(specific - houseSpecific) > settings.similarity * houseSpecific)
                    continue;
                ratios.append((*candidate->studio / studioKWp) / specific);
            }
            // Recorded even when too few, so the entry shows why no expected ratio follows.
            day.referenceDays = int(ratios.size());
            if (day.referenceDays >= settings.minimumReferenceDays) {
                day.expectedRatio = median(ratios);
                // The median is zero when the studio delivered nothing on most reference days; the
                // deviation then stays empty instead of dividing by zero.
                if (*day.expectedRatio > 0)
                    day.studioDeviation = *day.ratio / *day.expectedRatio - 1;
            }
        }

        if (const FusionForecast::Day* match = forecastByDay.value(day.day)) {
            day.forecast = match->fusionKWh;
            day.forecastLow = match->lower95KWh;
            day.forecastHigh = match->upper95KWh;
        }
        if (day.house && day.forecast && *day.forecast > 0)
            day.houseDeviation = *day.house / *day.forecast - 1;
        // Strictly below: a yield equal to the band edge is still inside, and a missing yield or
        // edge gives false.
        day.belowBand = day.house && day.forecastLow && *day.house < *day.forecastLow;
        result.append(day);
    }
    return result;
}

// The studio, house and missing-value rules are tested independently, so houseLow and
// studioMissing can meet on one day. A day with neither yield produces nothing.
QList<PVMonitorFinding> findings(const QList<PVMonitorDay>& days, const PVMonitorSettings& settings)
{
    using Kind = PVMonitorFinding::Kind;
    QList<PVMonitorFinding> result;
    const double t = settings.threshold;
    const auto add = [&result](const PVMonitorDay& day, Kind kind, const QString& rest) {
        result.append({day.day, kind, PVMonitorFinding::titleOf(kind), day.day + rest});
    };
    for (const PVMonitorDay& day : days) {
        if (day.studioDeviation) {
            const double d = *day.studioDeviation;
            // The threshold itself already counts. At 0.3, a deviation of -0.35 is reported as "35
            // %" less; the sign is dropped in the number and carried by the wording. The ratio
            // also rises when the house drops, hence the hint in the opposite case.
            if (d <= -t)
                add(day, Kind::studioLow,
                    QStringLiteral(": Atelier liefert ") + percentText(d) +
                        QStringLiteral(" weniger je kWp als an ") + QString::number(day.referenceDays) +
                        QStringLiteral(" vergleichbaren Tagen (erwartetes Verhältnis zu Haus ") +
                        NumberText::german(day.expectedRatio.value_or(0), 2) + QStringLiteral(", gemessen ") +
                        NumberText::german(day.ratio.value_or(0), 2) +
                        QStringLiteral("). Module, Wechselrichter und Verschattung prüfen."));
            else if (d >= t)
                add(day, Kind::studioHigh,
                    QStringLiteral(": Atelier liefert ") + percentText(d) +
                        QStringLiteral(" mehr je kWp als vergleichbare Vortage. Das kann auf einen Einbruch "
                                       "beim Haus hindeuten."));
        }
        // Both tests must hold. With a forecast of 40 kWh, a lower edge of 25 and a threshold of
        // 0.3, a yield of 27 is 32.5 % low but inside the band and stays silent; 24 is 40 % low
        // and below it, so it is reported.
        if (day.houseDeviation && day.belowBand && *day.houseDeviation <= -t)
            add(day, Kind::houseLow,
                QStringLiteral(": Haus liefert ") + percentText(*day.houseDeviation) +
                    QStringLiteral(" weniger als die Fusion-Prognose und liegt unter dem 95-%-Band (") +
                    NumberText::german(day.forecastLow.value_or(0), 1) +
                    QStringLiteral(" kWh). Prognosefehler sind möglich; bei Wiederholung Anlage prüfen."));
        if (!day.house && day.studio)
            add(day, Kind::houseMissing,
                QStringLiteral(
                    ": Für das Haus liegt kein Tageswert vor, für das Atelier schon. Fronius-Abruf prüfen."));
        else if (day.house && !day.studio && day.studioApplicable)
            add(day, Kind::studioMissing,
                QStringLiteral(": Für das Atelier liegt kein Tageswert vor, für das Haus schon. "
                               "APsystems-Abruf prüfen."));
    }
    // Has to be stable: only the day is compared, so findings of the same day keep the order in
    // which the rules added them.
    std::stable_sort(result.begin(), result.end(),
                     [](const PVMonitorFinding& a, const PVMonitorFinding& b) { return a.day > b.day; });
    return result;
}

} // namespace PVMonitorMath
