/*
 * Computes year comparisons, seasonal projections and device energy from rows, readings and
 * samples handed in by the caller, and sorts error messages into categories. The functions keep no
 * state between calls and do not call one another. Where data is missing they report how much was
 * covered, as day counts, a coverage share or seconds, so that a caller can tell a small result
 * from an incomplete one.
 */
#include "PlanningMath.h"

#include "core/Dates.h"
#include "insights/InsightEnergy.h"
#include "insights/InsightMath.h"
#include "meter/MeterMath.h"

#include <QHash>
#include <algorithm>
#include <functional>
#include <set>

namespace PlanningMath {

QList<PVComparison> comparison(const QList<EnergyRow>& rows, const QDateTime& through)
{
    const QDate last = Dates::day(through);
    if (!last.isValid())
        return {};

    // The set drops repeated years and, through its descending order, gives the newest-first
    // result without a sort.
    std::set<int, std::greater<>> years;
    for (const EnergyRow& row : rows)
        if (row.date.isValid() && row.date.year() <= last.year())
            years.insert(row.date.year());

    QList<PVComparison> result;
    result.reserve(qsizetype(years.size()));
    for (const int year : years) {
        const QDate first(year, 1, 1);
        // Through 29 February 2024, the year 2023 gets min(29, 28) = 28; building the date with
        // day 29 would make it invalid.
        const int day = std::min(last.day(), QDate(year, last.month(), 1).daysInMonth());
        const QDate end(year, last.month(), day);

        PVComparison entry;
        entry.year = year;
        // The end day is excluded here as in the row filter: up to 1 March 2023 this is 31 + 28 =
        // 59 days.
        entry.expected = int(first.daysTo(end));
        for (const EnergyRow& row : rows) {
            if (row.date < first || row.date >= end)
                continue;
            // House and studio are counted apart because a row may hold just one of them; each
            // count can then be set against the expected days.
            if (row.house) {
                entry.house += *row.house;
                ++entry.houseDays;
            }
            if (row.studio) {
                entry.studio += *row.studio;
                ++entry.studioDays;
            }
        }
        result.append(entry);
    }
    return result;
}

QList<SeasonalScenario> seasonal(const MeterReading& start, const MeterReading& latest,
                                 const QList<MeterReading>& readings)
{
    if (!(start.day < latest.day))
        return {};
    // A change on the start day itself is accepted, since the balance then begins with the new
    // meter. A later one would make the difference of the two readings span two counters.
    for (const MeterReading& reading : readings)
        if (reading.newMeter && reading.day > start.day && reading.day <= latest.day)
            return {};
    const std::optional<QDate> startDay = Dates::parse(start.day);
    const std::optional<QDate> latestDay = Dates::parse(latest.day);
    if (!startDay || !latestDay)
        return {};
    // The projection ends one year after the start, not at the end of the calendar year.
    const QDate yearEnd = startDay->addYears(1);
    if (!yearEnd.isValid() || !(*latestDay < yearEnd))
        return {};

    // kWh per day key; a later interval overwrites an earlier one.
    QHash<QString, double> daily;
    // Spreads each interval evenly over its days: 21 kWh in 7 days gives 3 kWh to each day from
    // the previous reading's day on. The closing day belongs to the next interval. Intervals over
    // 14 days are left out, as their average says little about single days.
    for (const MeterInterval& interval : MeterMath::intervals(readings)) {
        const std::optional<double> delta = interval.delta();
        const std::optional<int> days = interval.days();
        if (!delta || !days || *days < 1 || *days > 14)
            continue;
        const std::optional<QDate> from = Dates::parse(interval.previous->day);
        if (!from)
            continue;
        const double perDay = *delta / *days;
        for (int offset = 0; offset < *days; ++offset)
            daily.insert(Dates::key(from->addDays(offset)), perDay);
    }

    // A year needs just one reading to be listed; whether it can carry an estimate is decided by
    // its coverage below.
    std::set<int, std::greater<>> patternYears;
    for (const MeterReading& reading : readings)
        if (const std::optional<QDate> day = Dates::parse(reading.day);
            day && day->year() < latestDay->year())
            patternYears.insert(day->year());

    // Already measured since the start; the estimate adds the projected rest to it.
    const double registered = latest.value - start.value;
    QList<SeasonalScenario> result;
    result.reserve(qsizetype(patternYears.size()));
    for (const int year : patternYears) {
        const int offset = year - latestDay->year();
        int days = 0;
        int covered = 0;
        double sum = 0;
        // Walks the days still ahead and looks each up shifted by whole years. With the latest
        // reading in November 2024 and pattern year 2022, 5 January 2025 reads 5 January 2023, so
        // a winter stays in one piece across New Year.
        for (QDate day = *latestDay; day < yearEnd; day = day.addDays(1)) {
            ++days;
            const auto found = daily.constFind(Dates::key(day.addYears(offset)));
            if (found != daily.cend()) {
                sum += *found;
                ++covered;
            }
        }
        SeasonalScenario scenario;
        scenario.year = year;
        scenario.coverage = days > 0 ? double(covered) / days : 0;
        // Scales the sum up for missing days: 95 of 100 days with 285 kWh give 285 / 0.95 = 300
        // kWh. Below 90 percent the scenario is still listed, without an estimate.
        if (scenario.coverage >= 0.9)
            scenario.estimate = sum / scenario.coverage + registered;
        result.append(scenario);
    }
    return result;
}

namespace {

// Adds the part of the segment from a to b that lies inside the window.
void addSegment(ActivityEnergy& result, const DeviceSample& a, qint64 aMsecs, const DeviceSample& b,
                qint64 bMsecs, double windowStart, double windowEnd)
{
    const double aTime = double(aMsecs) / 1000;
    const double bTime = double(bMsecs) / 1000;
    const double gap = bTime - aTime;
    const double low = std::max(windowStart, aTime);
    const double high = std::min(windowEnd, bTime);
    // The stricter of both samples' gap limits applies; a longer pause adds neither energy nor
    // seconds.
    if (!(gap > 0) || gap > std::min(a.maxGap, b.maxGap) || !(high > low))
        return;
    const auto power = [&](double t) { return a.watts + (b.watts - a.watts) * (t - aTime) / gap; };
    // The mean of the two edge powers is exact for a straight line. From 1000 W to 2000 W over 60
    // s: 60 * 3000 / 2 / 3,600,000 = 0.025 kWh.
    result.kWh += (high - low) * (power(low) + power(high)) / 2 / 3'600'000;
    result.seconds += high - low;
}

} // namespace

ActivityEnergy activity(const ActivityEdit& edit, const QList<DeviceSample>& samples)
{
    ActivityEnergy result;
    if (!edit.start.isValid() || !edit.end.isValid())
        return result;
    const double windowStart = double(edit.start.toMSecsSinceEpoch()) / 1000;
    const double windowEnd = double(edit.end.toMSecsSinceEpoch()) / 1000;

    // The device's samples are used in place while they come in time order,
    // as the history's own do: unusable ones are left out and the first of
    // an instant counts, as normalising would. Otherwise they are copied and
    // normalised first.
    const DeviceSample* previous = nullptr;
    qint64 previousMsecs = 0;
    bool inOrder = true;
    for (const DeviceSample& sample : samples) {
        if (!InsightEnergy::sameDevice(sample.device, edit.device) || !InsightEnergy::usable(sample))
            continue;
        const qint64 msecs = sample.date.toMSecsSinceEpoch();
        // A repeated instant is skipped without becoming the previous sample. A step back in time
        // ends this pass, and the sum so far is discarded.
        if (previous && msecs <= previousMsecs) {
            if (msecs == previousMsecs)
                continue;
            inOrder = false;
            break;
        }
        if (previous)
            addSegment(result, *previous, previousMsecs, sample, msecs, windowStart, windowEnd);
        previous = &sample;
        previousMsecs = msecs;
    }
    if (inOrder)
        return result;

    QList<DeviceSample> own;
    for (const DeviceSample& sample : samples)
        if (sample.device == edit.device)
            own.append(sample);
    own = InsightMath::samples(own);
    // Clears the partial sum of the first pass, which would otherwise be counted twice.
    result = {};
    for (qsizetype i = 1; i < own.size(); ++i)
        addSegment(result, own[i - 1], own[i - 1].date.toMSecsSinceEpoch(), own[i],
                   own[i].date.toMSecsSinceEpoch(), windowStart, windowEnd);
    return result;
}

// The first matching group wins, so the order of the list matters: "Token request timed out"
// contains "token" and lands in the login group, before the network group is reached. The search
// texts must be lower case, because the message is lowered first.
QString diagnostic(const QString& message)
{
    struct Group
    {
        QStringList texts;
        QString category;
    };
    static const QList<Group> groups{
        {{"api-code 500", "http 500", "tuya-serverfehler"}, "Tuya-Serverfehler"},
        {{"28841101"}, "API-Abonnement / Projektfreigabe"},
        {{"28841002", "kontingent", "subscription"}, "Cloud-Freischaltung"},
        {{"401", "403", "passwort", "auth", "token"}, "Anmeldung / Berechtigung"},
        {{"zertifikat", "certificate", "trust"}, "Zertifikat / Vertrauen"},
        {{"pair", "koppl", "commission"}, "Kopplung"},
        {{"timed out", "zeitübersch", "netz", "offline", "connect"}, "Netzwerk / Erreichbarkeit"},
    };
    const QString lower = message.toLower();
    for (const Group& group : groups)
        for (const QString& text : group.texts)
            if (lower.contains(text))
                return group.category;
    return QStringLiteral("Daten / Gerätestatus");
}

} // namespace PlanningMath
