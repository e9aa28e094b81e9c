// Ten synthetic years of all five feeds: how long decoding takes next to a
// bare JSON read of the same bytes, and how long the rows and every
// aggregation take. Prints its figures; asserts nothing.

#include "core/Dates.h"
#include "feeds/EnergyMath.h"
#include "feeds/Parser.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// Both ends count, which makes 3653 days with the leap days of 2016, 2020 and 2024. The house and
// studio feeds hold one entry for each of them.
const QDate firstDay(2015, 1, 1);
const QDate lastDay(2024, 12, 31);

// A repeatable value between 1 and about 3.29 times the scale, so two runs of the bench see the
// same bytes. 1 January at scale 9.5 gives 9.5 × (1 + 1/7) ≈ 10.86; day 17 has remainder 0 and
// gives 9.5 itself.
double energyOn(QDate day, double scale)
{
    return scale * (1.0 + (day.dayOfYear() % 17) / 7.0);
}

QByteArray houseFeed()
{
    QJsonObject daily;
    for (QDate d = firstDay; d <= lastDay; d = d.addDays(1))
        daily.insert(Dates::key(d), QJsonObject{{"total", energyOn(d, 9.5)}, {"peak", 4.2}});
    return QJsonDocument(QJsonObject{{"daily", daily},
                                     {"lifetime", 123456.7},
                                     {"meta", QJsonObject{{"updated", "2024-12-31 23:55"}}}})
        .toJson(QJsonDocument::Compact);
}

// Here a day maps straight to a number, two levels down, whereas the house feed wraps each day in
// an object with a total and a peak.
QByteArray studioFeed()
{
    QJsonObject days;
    for (QDate d = firstDay; d <= lastDay; d = d.addDays(1))
        days.insert(Dates::key(d), energyOn(d, 3.1));
    return QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", days}, {"lifetime", 45678.9}}},
                                     {"meta", QJsonObject{{"updated", "2024-12-31 23:55"}}}})
        .toJson(QJsonDocument::Compact);
}

// The retired wallbox charged on the first five years, the car charger since.
QByteArray pulsarFeed()
{
    QJsonArray sessions;
    // The end is exclusive: 1826 sessions up to 31 December 2019. The history feed starts on 1
    // January 2020, so the two sets of sessions meet without a gap or a shared day.
    for (QDate d = firstDay; d < QDate(2020, 1, 1); d = d.addDays(1))
        sessions.append(
            QJsonObject{{"date", Dates::key(d) + " 18:30:00"}, {"added_energy", energyOn(d, 2.0)}});
    return QJsonDocument(QJsonObject{{"charging_sessions", sessions}}).toJson(QJsonDocument::Compact);
}

// A single snapshot without any daily entries, so its size does not depend on the span of years.
QByteArray teslaFeed()
{
    return QJsonDocument(QJsonObject{{"summary", QJsonObject{{"ok", true}}},
                                     {"derived", QJsonObject{{"lifetime_energy_kwh", 9876.5},
                                                             {"estimated_power_kw", 11.0},
                                                             {"session_energy_kwh", 12.5}}},
                                     {"collector", QJsonObject{{"finished_at_local", "2024-12-31 23:55"}}}})
        .toJson(QJsonDocument::Compact);
}

QByteArray teslaHistoryFeed()
{
    QJsonArray sessions;
    int id = 0;
    // 1827 sessions, one a day to the last day inclusive. The counter is raised before use, so the
    // ids run from s1 to s1827 without repeating.
    for (QDate d = QDate(2020, 1, 1); d <= lastDay; d = d.addDays(1))
        sessions.append(QJsonObject{{"id", QStringLiteral("s%1").arg(++id)},
                                    {"start_time_local", Dates::key(d) + "T07:15:00"},
                                    {"energy_kwh", energyOn(d, 2.4)}});
    return QJsonDocument(QJsonObject{{"schema", "tesla_charger_history_v1"},
                                     {"sessions", sessions},
                                     {"generated_at_local", "2024-12-31T23:55:00"}})
        .toJson(QJsonDocument::Compact);
}

// The median of several runs, in milliseconds.
double milliseconds(const std::function<void()>& work, int runs = 15)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    // With 15 runs this is index 7, the eighth smallest, so a few slow outliers do not move the
    // figure. An even count would give the upper of the two middle values.
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);

    // The bytes are all built here, before the first timer starts, so generating them is in none
    // of the figures.
    const std::pair<Source, QByteArray> feeds[] = {
        {Source::house, houseFeed()},
        {Source::studio, studioFeed()},
        {Source::pulsar, pulsarFeed()},
        {Source::tesla, teslaFeed()},
        {Source::teslaHistory, teslaHistoryFeed()},
    };

    std::printf("%-14s %10s %10s %12s %7s\n", "feed", "bytes", "JSON (ms)", "decode (ms)", "ratio");
    EnergyMath::Readings readings;
    for (const auto& feed : feeds) {
        const Source source = feed.first;
        const QByteArray& bytes = feed.second;
        const double bare = milliseconds([&] { (void)QJsonDocument::fromJson(bytes); });
        // Each run replaces the entry of the run before, so one entry per source is left for the
        // rows below. The time includes storing the result.
        const double decode =
            milliseconds([&] { readings.insert_or_assign(source, Parser::decode(bytes, source)); });
        std::printf("%-14s %10lld %10.3f %12.3f %7.2f\n", qPrintable(source.rawValue()),
                    static_cast<long long>(bytes.size()), bare, decode, bare > 0 ? decode / bare : 0.0);
    }

    QList<EnergyRow> rows;
    // The result of the last run stays in rows and is the input of the aggregations and the CSV,
    // so this step has to come before them.
    const double rowsTime = milliseconds([&] { rows = EnergyMath::rows(readings); });
    std::printf("\nrows: %lld days in %.3f ms\n", static_cast<long long>(rows.size()), rowsTime);
    for (Resolution resolution : Resolution::allCases()) {
        QList<EnergyRow> periods;
        const double time = milliseconds([&] { periods = EnergyMath::aggregate(rows, resolution); });
        std::printf("aggregate %-10s %5lld rows in %.3f ms\n", qPrintable(resolution.rawValue()),
                    static_cast<long long>(periods.size()), time);
    }
    QString text;
    const double csvTime = milliseconds([&] { text = EnergyMath::csv(rows, Resolution::day); });
    std::printf("csv of all days: %lld characters in %.3f ms\n", static_cast<long long>(text.size()),
                csvTime);
    return 0;
}
