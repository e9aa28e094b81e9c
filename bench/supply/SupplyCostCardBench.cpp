// The supply cost card's recomputation for a year-long open period with
// daily readings and three pattern years, under the built-in template,
// beside one bare calculation of the same period in the same run. The card
// runs the period's report, the own-readings comparison and one calculation
// per scenario. Prints its figures; asserts nothing. Meaningful in an
// optimised build.

#include "core/Dates.h"
#include "dashboard/views/SupplyCostCard.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "insights/InsightMath.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"
#include "supply/TariffMath.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimeZone>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Named apart from members such as first() or latest(), which a reader
// going by names alone would take for calls into this file.
const QDate patternFrom(2023, 1, 1);   // pattern years 2023 to 2025
const QDate periodFrom(2025, 7, 1);    // the period's official start
const QDate periodLatest(2026, 6, 29); // its newest reading, the period still open
// The supply store's clock is fixed to this day, one day after the newest reading, so the results
// do not depend on when the bench is run.
const QDate clockDay(2026, 6, 30);

// Counts only what the calling thread computes: waiting and work done on other threads do not show
// up in a difference of two calls.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The best of three runs, in this thread's processor time.
double milliseconds(const std::function<void()>& work)
{
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const double begin = threadMilliseconds();
        work();
        const double spent = threadMilliseconds() - begin;
        // The first run sets the value outright; otherwise the initial 0 would win every
        // comparison.
        best = run == 0 ? spent : std::min(best, spent);
    }
    return best;
}

// Blocks until the task has ended while the event loop keeps serving it; a result is dropped. The
// runner's captures live in the lambda itself, so the lambda, the task and the loop all have to
// stay in scope until exec returns.
template <typename T> void wait(QCoro::Task<T> task)
{
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<> {
        co_await task;
        loop.quit();
    };
    auto running = runner();
    loop.exec();
}

// One active contract from the first pattern day to July 2027, so that it covers the past
// readings, the open period and the full year that the scenarios are priced for.
SupplyConfig config()
{
    SupplyContract contract = SupplyContract::cociter(
        {periodFrom, 8.0, QStringLiteral("https://lieferant.test/"), QString(64, QLatin1Char('0'))});
    contract.active = true;
    contract.until = QStringLiteral("2027-07-01");
    // One section per component over the whole contract: the template's
    // statutory sections belong to its own year.
    contract.components.removeIf(
        [](const SupplyComponent& part) { return part.until == QLatin1String("2026-08-01"); });
    // This must follow the removal above, which recognises sections by their original end; once
    // stretched, they would all carry the contract's end.
    for (SupplyComponent& part : contract.components) {
        part.from = contract.from;
        part.until = contract.until;
    }
    SupplyConfig result;
    const QMap<QString, double> year = SupplyConfig::defaultWeights();
    result.weights.clear();
    // The first four characters of each default key are replaced by the year, so 2025, 2026 and
    // 2027 get the same weights. The period and its one-year target touch only the first two.
    for (int y = 2025; y <= 2027; ++y) {
        for (auto it = year.cbegin(); it != year.cend(); ++it)
            result.weights.insert(QString::number(y) + it.key().mid(4), it.value());
    }
    result.contracts = {contract};
    return result;
}

// One value for each of the 18 months from January 2025 to June 2026, so no month of the period
// lacks one. The value is 90 plus the month number: 91 in January, 102 in December, 96 in June
// 2026.
QByteArray indexFile()
{
    QList<SupplyIndex> indexes;
    for (QDate month(2025, 1, 1); month < QDate(2026, 7, 1); month = month.addMonths(1))
        indexes.append({Dates::key(month).left(7), 90.0 + month.month(), QStringLiteral("Bench"),
                        QStringLiteral("2026-07-02"), true});
    return QJsonDocument(SupplyIndexes::toJson(indexes)).toJson();
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before the stores and the card, so the folder is removed only after they are gone.
    // The environment is redirected before the application object and the default paths are used,
    // which keeps the bench out of the user's own files.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString data = home.path() + QStringLiteral("/data");

    QList<MeterReading> readings;
    double value = 20000;
    // One reading for each day without a gap, 1276 in all; picking the period's start by index
    // further down relies on this.
    for (QDate day = patternFrom; day <= periodLatest; day = day.addDays(1)) {
        readings.append({Dates::key(day), value, QString(), false});
        // Adds 4 to 12 a day, so the counter always rises. 1 January adds 4 + 7 = 11: the first
        // reading is 20000, the second 20011.
        value += 4 + (day.dayOfYear() * 7) % 9;
    }
    QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
    // The readings are on disk before the store is constructed, because nothing below asks the
    // meter store to load them.
    MeterRepository(MeterStore::defaultFilePath()).save(readings);
    MeterStore meter;

    QJsonObject houseDays;
    QJsonObject studioDays;
    for (QDate day = periodFrom; day <= periodLatest; day = day.addDays(1)) {
        houseDays.insert(day.toString(Qt::ISODate), QJsonObject{{"total", 12.5}});
        studioDays.insert(day.toString(Qt::ISODate), 2.5);
    }
    const QString feedRoot = data + QStringLiteral("/feeds");
    QDir().mkpath(feedRoot);
    // Each source gets a file, an empty object where the bench has no data for it. Only house and
    // studio carry days, 364 each.
    for (Source source : Source::allCases()) {
        QByteArray bytes = "{}";
        if (source == Source::house)
            bytes = QJsonDocument(QJsonObject{{"daily", houseDays}}).toJson();
        else if (source == Source::studio)
            bytes =
                QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", studioDays}}}}).toJson();
        AtomicFile::write(feedRoot + "/" + source.rawValue() + ".json", bytes);
    }
    FeedNetwork network;
    LocalData local(feedRoot, network);
    FeedStore feeds(local);
    wait(feeds.loadCachedRows());

    QDir().mkpath(data);
    // The index values have to be in the data folder before the supply store loads from it.
    AtomicFile::write(data + QStringLiteral("/index-series.json"), indexFile());
    SupplyStore supply(std::make_unique<SupplyDisk>(data), data + QStringLiteral("/no-seeds"));
    supply.setClock([] { return QDateTime(clockDay, QTime(10, 0), QTimeZone::utc()); });
    wait(supply.load({}, {}));
    // Set after the load has finished, so that loading cannot put another configuration in its
    // place.
    supply.setConfig(config());
    PlanningStore planning(data);
    wait(planning.load());

    BillingPeriodSummary period;
    // The distance in days is the index, as the list starts on the first pattern day and has no
    // gaps: 365 + 366 + 181 = 912, the reading of 1 July 2025.
    period.start = readings[int(patternFrom.daysTo(periodFrom))];
    period.latest = readings.last();

    SupplyCostCard card({supply, meter, planning, feeds, [] { return std::nullopt; }}, period, true);
    // The card recomputes three times and the fastest counts; the report read next is the one left
    // by the last of them.
    const double recompute = milliseconds([&] { card.recompute(); });
    const CompletedSupplyReport& report = card.report();
    const QString through = report.through.value_or(QStringLiteral("—"));
    const QList<MeterReading> periodReadings = SupplyStore::periodReadings(period, meter.readings());
    std::size_t lines = 0;
    // The yardstick: one calculation over the range the report reached, with the same readings,
    // configuration and index values as the card.
    const double bare = milliseconds([&] {
        lines = std::size_t(TariffMath::calculate(period.start.day, through, periodReadings, supply.config(),
                                                  supply.indexes(), SupplyAllocation::profile, std::nullopt)
                                .lines.size());
    });
    std::printf("%lld readings; report through %s with %zu lines, total %s\n", qlonglong(readings.size()),
                qPrintable(through), lines, report.result.total() ? "present" : "absent");
    // The full list including the pattern years, unlike the period's readings above; the seasonal
    // scenarios need the earlier years.
    const QList<MeterReading>& stored = meter.readings();
    std::printf("parts: completed %.3f, seasonal %.3f, scenario %.3f, comparison %.3f, marginal %.3f ms\n",
                milliseconds([&] { supply.completed(period, stored); }),
                milliseconds([&] { PlanningMath::seasonal(period.start, period.latest, stored); }),
                milliseconds([&] {
                    // The end is one year after the period's start and lies beyond the newest
                    // reading, so this call passes an estimate, a fixed 3000, where the others
                    // pass none.
                    TariffMath::calculate(period.start.day, "2026-07-01", stored, supply.config(),
                                          supply.indexes(), SupplyAllocation::profile, 3000.0);
                }),
                milliseconds([&] {
                    TariffMath::calculate(period.start.day, through, periodReadings, supply.config(),
                                          supply.indexes(), SupplyAllocation::readings, std::nullopt);
                }),
                milliseconds([&] { TariffMath::marginal("2026-05-31", supply.config(), supply.indexes()); }));
    for (const QString& note : report.notes)
        std::printf("note: %s\n", qPrintable(note));
    // What the card computes, in the card's own order, without a widget.
    const double calculations = milliseconds([&] {
        const CompletedSupplyReport completed = supply.completed(period, stored);
        // Without a completed month the range shrinks to the start day. The marginal price is
        // asked for the day before the reference: 2026-06-01 would give 2026-05-31, the day timed
        // on its own above.
        const QString reference = completed.through.value_or(period.start.day);
        (void)InsightMath::house(period.start, period.latest, feeds.rows(), stored, std::nullopt);
        (void)TariffMath::marginal(Dates::key(Dates::parse(reference)->addDays(-1)), supply.config(),
                                   supply.indexes());
        (void)TariffMath::calculate(period.start.day, reference, periodReadings, supply.config(),
                                    supply.indexes(), SupplyAllocation::readings, std::nullopt);
        // 1 July 2026, two days after the newest reading. Scenarios without an estimate are
        // skipped, so they add no calculation to the time.
        const QString target = Dates::key(period.start.date().addYears(1));
        for (const SeasonalScenario& scenario : PlanningMath::seasonal(period.start, period.latest, stored)) {
            if (scenario.estimate)
                (void)TariffMath::calculate(period.start.day, target, stored, supply.config(),
                                            supply.indexes(), SupplyAllocation::profile, scenario.estimate);
        }
    });
    // The ratio shows what the card adds on top of its calculations; the last line sets the card
    // against a single calculation instead.
    std::printf("card recomputation: %.3f ms; its calculations alone: %.3f ms; ratio %.2f\n", recompute,
                calculations, recompute / calculations);
    std::printf("one calculate of the period: %.3f ms; the card is %.1f of them\n", bare, recompute / bare);
    return 0;
}
