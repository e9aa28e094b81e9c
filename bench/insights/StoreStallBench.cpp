// The insights store's launch load and a refresh over one-minute samples of
// ten devices (a year by default; the day count may be given), with a 10 ms
// probe timer on the GUI thread. Prints the longest gap between two probes:
// the longest the store kept the GUI thread busy. Asserts nothing.

#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "insights/InsightsStore.h"
#include "sources/tapo/TapoMeter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

constexpr int deviceCount = 10;

void writeHistory(const QString& root, int days, const QDate& last)
{
    HistoryDatabase database(root);
    for (int d = days - 1; d >= 0; --d) {
        const QDate day = last.addDays(-d);
        const QDateTime start = Dates::startOfDay(day);
        const QDateTime end = Dates::startOfDay(day.addDays(1));
        QList<TapoMeter> records;
        for (QDateTime at = start; at < end; at = at.addSecs(60)) {
            for (int device = 0; device < deviceCount; ++device) {
                TapoMeter meter;
                meter.id = QString::number(device);
                meter.host = QStringLiteral("192.168.1.20");
                meter.name = QStringLiteral("Gerät %1").arg(device);
                meter.model = QStringLiteral("P110");
                // A run in the morning, a base load otherwise.
                meter.watts = at.time().hour() == 8 + device % 4 ? 1500.0 : 5.0 + device;
                meter.received = at.toUTC();
                meter.status = TapoMeter::currentStatus;
                records.append(meter);
            }
        }
        database.append(records,
                        QStringLiteral("Tapo/history-") + Dates::key(day) + QStringLiteral(".jsonl"));
    }
}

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
    std::printf("writing %d days of %d devices …\n", days, deviceCount);
    writeHistory(root, days, Dates::day(QDateTime::currentDateTimeUtc()));
    auto task = run(root, &app);
    return app.exec();
}
