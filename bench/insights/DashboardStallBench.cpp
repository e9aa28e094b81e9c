// "Mein Dashboard" over an insights store with one-minute samples of ten
// devices (a year by default; the day count may be given): how long building
// the page, its 30 s live redraw, the device card's redraw and a redraw of
// the cards after new data keep the GUI thread busy, each with the layout
// and painting that follow. Asserts nothing.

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
    // The first page of the process also pays for fonts, icons and chart set-up.
    for (const char* visit : {"first", "second"}) {
        page.reset();
        const qint64 build = timed([&] {
            page = std::make_unique<InsightsDashboard>(
                InsightsDashboard::Stores{feeds, live, meter, billing, shelly, insights},
                InsightsDashboard::Links{});
            page->resize(1100, 900); // a window, the rest scrolled
        });
        const qint64 shown = timed([&] {
            page->show();
            QCoreApplication::processEvents();
        });
        std::printf("%s build: %lld ms, shown and laid out: %lld ms\n", visit, build, shown);
    }
    std::printf("repaint: %lld ms\n", timed([&] {
                    page->repaint();
                    QCoreApplication::processEvents();
                }));
    std::printf("new width: %lld ms\n", timed([&] {
                    page->resize(1000, 900);
                    QCoreApplication::processEvents();
                }));
    std::printf("live redraw: %lld ms\n", timed([&] {
                    page->tick();
                    QCoreApplication::processEvents();
                }));
    std::printf("device card redraw: %lld ms\n", timed([&] {
                    page->tickDevices();
                    QCoreApplication::processEvents();
                }));
    InsightsConfig config = insights.config();
    config.dashboard.columns = 3;
    std::printf("cards after a layout edit: %lld ms\n", timed([&] {
                    insights.setConfig(config);
                    QCoreApplication::processEvents();
                }));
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
