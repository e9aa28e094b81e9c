// The insights store's launch load and a refresh over one-minute samples of
// ten devices (a year by default; the day count may be given), with a 10 ms
// probe timer on the GUI thread. Prints the wall time, the processor time of
// all threads (the history is decoded on the thread pool), the longest gap
// between two probes (the longest the store kept the GUI thread busy), and
// the bare reading and parsing of the same files in one thread. Asserts
// nothing.

#include "BenchHistory.h"
#include "core/Dates.h"
#include "insights/InsightsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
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

double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Reading every day path and parsing its lines, nothing else, in one thread:
// its milliseconds; `lines` counts the lines parsed.
double bareReadAndParse(const QString& root, qint64& lines)
{
    const double start = threadMilliseconds();
    HistoryDatabase db(root);
    for (const HistoryDatabase::Entry& entry : db.entries()) {
        const QByteArray data = db.read(entry.path);
        for (const QByteArray& line : data.split('\n')) {
            if (!line.isEmpty())
                lines += QJsonDocument::fromJson(line).array().size() > 0 ? 1 : 0;
        }
    }
    return threadMilliseconds() - start;
}

QCoro::Task<void> run(QString root, QCoreApplication* app)
{
    InsightsStore store(root);
    Probe probe;
    QElapsedTimer wall;
    int reports = 0;
    QObject::connect(&store, &InsightsStore::readingProgressChanged, [&] { ++reports; });

    probe.start();
    const double cpu = processMilliseconds();
    wall.start();
    co_await store.load();
    const qint64 loading = wall.elapsed();
    const double loadingCpu = processMilliseconds() - cpu;
    std::printf(
        "load (full analysis): %lld ms wall (aim 5000), %.0f ms in all threads, longest GUI gap %lld ms, "
        "%d progress reports\n",
        loading, loadingCpu, probe.longest, reports);

    probe.start();
    wall.restart();
    co_await store.refresh();
    std::printf("refresh (notices only): %lld ms, longest GUI gap %lld ms\n", qint64(wall.elapsed()),
                probe.longest);
    std::printf("%lld samples, %lld days, %lld runs\n", qint64(store.samples().size()),
                qint64(store.days().size()), qint64(store.runs().size()));
    qint64 lines = 0;
    const double bare = bareReadAndParse(root, lines);
    std::printf("baseline: bare read and parse of the same day paths, one thread: %.0f ms (%lld lines)\n",
                bare, static_cast<long long>(lines));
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
