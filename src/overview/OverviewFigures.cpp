/*
 * Computes figures, chart series and German texts from energy rows without keeping state. tiles()
 * expects daily rows, while the chart functions take buckets already summed per period. Absent
 * values pass through sumOf() and seriesOf() as absent and do not become zero, and cumulative()
 * skips them. A picked instant goes from readout() to nearestBucket() and comes back as an index
 * into the same buckets.
 */
#include "OverviewFigures.h"

#include "core/Dates.h"
#include "feeds/EnergyMath.h"
#include "ui/EnergyPalette.h"
#include "ui/EnergyText.h"

#include <cmath>
#include <functional>

namespace {

using Figure = std::function<std::optional<double>(const EnergyRow&)>;

std::optional<double> sumOf(const QList<EnergyRow>& rows, const Figure& figure)
{
    // Absent figures enter the list too, so EnergyMath::sum decides what a gap means for the
    // total.
    QList<std::optional<double>> values;
    values.reserve(rows.size());
    for (const EnergyRow& row : rows)
        values.append(figure(row));
    return EnergyMath::sum(values);
}

QString daysWithValue(const QList<EnergyRow>& rows, const Figure& figure)
{
    // The test is for presence, not size, so a day with 0 kWh counts. Each row counts as one day,
    // which is why the rows have to be daily ones.
    const auto count =
        std::count_if(rows.begin(), rows.end(), [&](const EnergyRow& row) { return bool(figure(row)); });
    return QString::number(count) + QStringLiteral(" Tage mit Messwert");
}

EnergyChartAccessibility::Series seriesOf(const QString& name, const QList<EnergyRow>& buckets,
                                          const Figure& figure)
{
    EnergyChartAccessibility::Series series{name, {}};
    // One point per bucket, also where the figure is absent, keeps two series over the same
    // buckets aligned by index.
    for (const EnergyRow& row : buckets)
        series.points.append({Dates::startOfDay(row.date), figure(row)});
    return series;
}

} // namespace

namespace OverviewFigures {

QList<Tile> tiles(const QList<EnergyRow>& filtered)
{
    const Figure house = [](const EnergyRow& row) { return row.house; };
    const Figure studio = [](const EnergyRow& row) { return row.studio; };
    const Figure generation = [](const EnergyRow& row) { return row.generation(); };
    const Figure wallbox = [](const EnergyRow& row) { return row.wallbox; };
    // all_of is true for an empty list, so without the first test a period with no rows would be
    // reported as complete.
    const bool complete =
        !filtered.isEmpty() &&
        std::all_of(filtered.begin(), filtered.end(), [](const EnergyRow& row) { return row.complete(); });
    return {
        {QStringLiteral("PV Haus"), sumOf(filtered, house), daysWithValue(filtered, house),
         EnergyPalette::house()},
        {QStringLiteral("PV Atelier"), sumOf(filtered, studio), daysWithValue(filtered, studio),
         EnergyPalette::studio()},
        {QStringLiteral("Gesamterzeugung"), sumOf(filtered, generation),
         complete ? QStringLiteral("Beide PV-Quellen vollständig")
                  : QStringLiteral("Summe bekannter Werte · unvollständig"),
         EnergyPalette::generation()},
        {QStringLiteral("Wallboxen · erfasst"), sumOf(filtered, wallbox),
         QStringLiteral("Alt + Tesla · nach Sitzungsstart"), EnergyPalette::wallbox()},
    };
}

QList<Cumulative> cumulative(const QList<EnergyRow>& buckets)
{
    QList<Cumulative> points;
    double total = 0;
    for (const EnergyRow& row : buckets) {
        // A bucket without generation leaves the total as it is and adds no point: 5, absent and 7
        // give the points 5 and 12, the second with the date of the third bucket. The result can
        // be shorter than buckets, so an index into one does not fit the other.
        if (const auto generation = row.generation()) {
            total += *generation;
            points.append({row.date, total});
        }
    }
    return points;
}

std::optional<qsizetype> nearestBucket(const QList<EnergyRow>& buckets, const QDateTime& selected)
{
    if (buckets.isEmpty())
        return std::nullopt;
    // The distance runs to the start of a bucket, not to its middle. With monthly buckets, 20
    // March lies 19 days after 1 March and about 12 days before 1 April, so April is picked if it
    // has a bucket.
    const auto distance = [&](const EnergyRow& row) {
        return std::llabs(Dates::startOfDay(row.date).msecsTo(selected));
    };
    qsizetype pick = 0;
    qint64 best = distance(buckets.first());
    for (qsizetype i = 1; i < buckets.size(); ++i) {
        const qint64 candidate = distance(buckets[i]);
        // The strict comparison keeps the lower index on a tie: noon on 1 March is 12 hours from
        // the starts of both 1 and 2 March, and the bucket of 1 March stays.
        if (candidate < best) {
            best = candidate;
            pick = i;
        }
    }
    return pick;
}

std::optional<QString> readout(const QList<EnergyRow>& buckets, Resolution resolution,
                               const std::optional<QDateTime>& selected)
{
    if (!selected)
        return std::nullopt;
    const auto index = nearestBucket(buckets, *selected);
    // A selection can meet an empty list, because OverviewState keeps the picked instant when the
    // filter changes.
    if (!index)
        return std::nullopt;
    const EnergyRow& row = buckets[*index];
    QString text =
        QStringLiteral("%1: Haus %2 · Atelier %3 · Gesamt %4 kWh")
            .arg(resolution.label(row.date), energy(row.house), energy(row.studio), energy(row.generation()));
    if (!row.complete())
        text += QStringLiteral(" (Teilwerte)");
    return text;
}

QList<qsizetype> axisPositions(qsizetype bucketCount)
{
    // Rounding up holds the count at six: 31 buckets give a step of 6 and the positions 0, 6, 12,
    // 18, 24 and 30, whereas a step of 5 would give seven. Up to six buckets give a step of 1, so
    // each one is labelled.
    const auto step = std::max<qsizetype>(1, qsizetype(std::ceil(double(bucketCount) / 6.0)));
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < bucketCount; i += step)
        positions.append(i);
    return positions;
}

QString axisLabel(QDate date, Resolution resolution)
{
    QString label = resolution.label(date);
    const auto space = label.lastIndexOf(QLatin1Char(' '));
    // One character is swapped in place, so "März 2026" breaks before the year and a label without
    // a space stays on one line.
    if (space >= 0)
        label[space] = QLatin1Char('\n');
    return label;
}

QString title(Chart chart)
{
    switch (chart) {
    case Chart::generation:
        return QStringLiteral("PV-Erzeugung");
    case Chart::comparison:
        return QStringLiteral("Erzeugung und dokumentierte Ladungen");
    case Chart::remainder:
        return QStringLiteral("Rechnerischer Rest");
    case Chart::cumulative:
        return QStringLiteral("Kumulierte Erzeugung");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return {};
}

QString subtitle(Chart chart, bool bars, Resolution resolution)
{
    switch (chart) {
    case Chart::generation:
        // bars and resolution affect this chart alone; bars by month read "Gestapelte Energie je
        // Monat · nur vorhandene Werte".
        return (bars ? QStringLiteral("Gestapelte Energie") : QStringLiteral("Energie")) +
               QStringLiteral(" je ") + resolution.rawValue() + QStringLiteral(" · nur vorhandene Werte");
    case Chart::comparison:
        return QStringLiteral(
            "Energievergleich; daraus lässt sich kein PV-Eigenverbrauch ableiten. Alt + Tesla, "
            "Zuordnung zum Sitzungsstart.");
    case Chart::remainder:
        return QStringLiteral(
            "PV minus erfasste Ladungen · negative Werte bleiben sichtbar · kein gemessener "
            "Hausverbrauch");
    case Chart::cumulative:
        return QStringLiteral("Aufsummierte bekannte PV-Werte ab Beginn des ausgewählten Zeitraums");
    }
    return {};
}

EnergyChartAccessibility descriptor(Chart chart, const QList<EnergyRow>& buckets)
{
    EnergyChartAccessibility description{title(chart), QStringLiteral("kWh"), {}};
    switch (chart) {
    case Chart::generation:
        description.series = {
            seriesOf(QStringLiteral("PV Haus"), buckets, [](const EnergyRow& row) { return row.house; }),
            seriesOf(QStringLiteral("PV Atelier"), buckets, [](const EnergyRow& row) { return row.studio; })};
        break;
    case Chart::comparison:
        description.series = {
            seriesOf(QStringLiteral("PV gesamt"), buckets,
                     [](const EnergyRow& row) { return row.generation(); }),
            seriesOf(QStringLiteral("Wallboxen"), buckets, [](const EnergyRow& row) { return row.wallbox; })};
        break;
    case Chart::remainder:
        description.series = {seriesOf(QStringLiteral("Rechnerischer Rest"), buckets,
                                       [](const EnergyRow& row) { return row.balance(); })};
        break;
    case Chart::cumulative: {
        // The points come from cumulative(), so buckets without generation are left out here,
        // while the other charts pass them on as absent values.
        EnergyChartAccessibility::Series series{title(chart), {}};
        for (const Cumulative& point : cumulative(buckets))
            series.points.append({Dates::startOfDay(point.date), point.value});
        description.series = {series};
        break;
    }
    }
    return description;
}

} // namespace OverviewFigures
