// "Mein Dashboard" over an insights store with one-minute samples of ten
// devices (a year by default; the day count may be given): how long building
// the page, its 30 s live redraw, the device card's redraw and a redraw of
// the cards after new data keep the GUI thread busy. Asserts nothing.

#include "BenchHistory.h"
#include "core/Dates.h"
#include "dashboard/views/InsightsDashboard.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LiveData.h"
#include "feeds/LiveStore.h"
#include "feeds/LocalData.h"
#include "insights/InsightsStore.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "sources/shelly/ShellyStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

template <typename F> qint64 timed(F work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.elapsed();
}

QCoro::Task<void> run(QString root, QApplication* app)
{
    FeedNetwork network;
    LocalData data(root, network);
    LiveData liveData(network);
    FeedStore feeds(data);
    LiveStore live(liveData);
    MeterStore meter(MeterRepository(root + QStringLiteral("/meter-readings.json")), QString());
    BillingStore billing(MeterRepository(root + QStringLiteral("/billing-periods.json")), QString());
    ShellyStore shelly(root);
    InsightsStore insights(root);
    co_await insights.load();
    std::printf("%lld samples, %lld days, %lld runs\n", qint64(insights.samples().size()),
                qint64(insights.days().size()), qint64(insights.runs().size()));

    std::unique_ptr<InsightsDashboard> page;
    const qint64 build = timed([&] {
        page = std::make_unique<InsightsDashboard>(
            InsightsDashboard::Stores{feeds, live, meter, billing, shelly, insights},
            InsightsDashboard::Links{});
        page->resize(1100, 2400);
        page->show();
    });
    std::printf("build: %lld ms\n", build);
    std::printf("live redraw: %lld ms\n", timed([&] { page->tick(); }));
    std::printf("device card redraw: %lld ms\n", timed([&] { page->tickDevices(); }));
    InsightsConfig config = insights.config();
    config.dashboard.columns = 3;
    std::printf("cards after a layout edit: %lld ms\n", timed([&] { insights.setConfig(config); }));
    app->quit();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int days = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 365;
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/Enlumo");
    QDir().mkpath(root);
    std::printf("writing %d days of %d devices …\n", days, BenchHistory::deviceCount);
    BenchHistory::write(root, days, Dates::day(QDateTime::currentDateTimeUtc()));
    auto task = run(root, &app);
    return app.exec();
}
