// Decoding and validating the largest forecast document (31 forecast and
// 10000 history days) beside a bare parse of the same bytes. Prints its
// figures; asserts nothing. Meaningful in an optimised build.

#include "forecast/FusionForecast.h"

#include <QDate>
#include <QJsonDocument>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// Processor time of the calling thread alone, so time spent waiting while other processes run does
// not count. Work moved to another thread would not show up here.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double once(const std::function<void()>& work)
{
    const double begin = threadMilliseconds();
    work();
    return threadMilliseconds() - begin;
}

double milliseconds(const std::function<void()>& work)
{
    // Best of three, as disturbances such as cold caches only add time.
    return std::min({once(work), once(work), once(work)});
}

FusionForecast::Day day(const QDate& date)
{
    return {date.toString(Qt::ISODate), 21.5, 20.25, 23.75, 22.125, 15.5, 27.5, 40};
}

// Fills both lists to the limits declared in FusionForecast. The forecast starts at `today`; the
// history counts i down to 1, so it runs from the oldest day to yesterday in ascending order
// without overlapping.
QByteArray largest()
{
    FusionForecast document;
    document.generatedAt = QStringLiteral("2026-05-01T08:00:00Z");
    document.timeZone = QStringLiteral("Europe/Brussels");
    document.site.name = QStringLiteral("Dach");
    document.current.date = QStringLiteral("2026-05-01");
    document.model.family = QStringLiteral("ridge");
    const QDate today(2026, 5, 1);
    for (int i = 0; i < FusionForecast::maximumForecastDays; ++i)
        document.forecast.append(day(today.addDays(i)));
    for (int i = FusionForecast::maximumHistoryDays; i > 0; --i)
        document.history.append(day(today.addDays(-i)));
    return QJsonDocument(document.toJson()).toJson(QJsonDocument::Indented);
}

} // namespace

int main()
{
    const QByteArray bytes = largest();
    const double bare = milliseconds([&] { (void)QJsonDocument::fromJson(bytes); });
    // Covers the whole path from bytes to a validated document, so the ratio shows what comes on
    // top of parsing: 3.0 ms against 2.0 ms prints 1.50 x.
    const double full = milliseconds([&] { (void)FusionForecast::decode(bytes).validated(); });
    std::printf("forecast document, %lld bytes\n", static_cast<long long>(bytes.size()));
    std::printf("  bare parse          %8.2f ms\n", bare);
    std::printf("  decode and validate %8.2f ms (%.2f x)\n", full, full / bare);
    return 0;
}
