// The insights store's launch load and a refresh over one-minute samples of
// ten devices (a year by default; the day count may be given), with a 10 ms
// probe timer on the GUI thread. Prints the longest gap between two probes:
// the longest the store kept the GUI thread busy. Asserts nothing.

#include "BenchHistory.h"
#include "core/Dates.h"
#include "insights/InsightsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

struct Probe
{
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;

    Probe()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        timer.start();
    }
};

QCoro::Task<void> run(QString root, QCoreApplication* app)
{
    InsightsStore store(root);
    Probe probe;
    QElapsedTimer wall;

    probe.start();
    wall.start();
    co_await store.load();
    std::printf("load (full analysis): %lld ms, longest GUI gap %lld ms\n", qint64(wall.elapsed()),
                probe.longest);

    probe.start();
    wall.restart();
    co_await store.refresh();
    std::printf("refresh (notices only): %lld ms, longest GUI gap %lld ms\n", qint64(wall.elapsed()),
                probe.longest);
    std::printf("%lld samples, %lld days, %lld runs\n", qint64(store.samples().size()),
                qint64(store.days().size()), qint64(store.runs().size()));
    app->quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int days = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : 365;
    QTemporaryDir folder;
    const QString root = folder.path() + QStringLiteral("/Enlumo");
    QDir().mkpath(root);
    std::printf("writing %d days of %d devices …\n", days, BenchHistory::deviceCount);
    BenchHistory::write(root, days, Dates::day(QDateTime::currentDateTimeUtc()));
    auto task = run(root, &app);
    return app.exec();
}
