// The device history scan over a year of day batches of several devices,
// beside the bare reading and JSON parsing of the same day paths in one
// thread, measured in the same run; then the unchanged scan and the scan
// after one appended batch. The scan decodes on the thread pool, so it is
// measured in wall time and in the processor time of all threads. Prints its
// figures; asserts nothing. Meaningful in an optimised build.

#include "core/HistoryDatabase.h"
#include "core/HistoryLines.h"
#include "insights/DeviceHistoryScan.h"
#include "sources/dirigera/DirigeraMeter.h"
#include "sources/tapo/TapoMeter.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

// With the hub's outlet this makes four samples a minute, or 365 * 1440 * 4 = 2102400 in the year.
constexpr int tapoDevices = 3;
constexpr int days = 365;

// Processor time of the calling thread only, which suits the bare pass because it does all its
// work there.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double milliseconds(const std::function<void()>& work)
{
    const double start = threadMilliseconds();
    work();
    return threadMilliseconds() - start;
}

// Processor time summed over all threads of the process, so decoding on the pool is included; the
// thread clock would miss it.
double processMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A scan decodes on the thread pool: its wall time, and the processor time
// of all threads.
struct Spent
{
    double wall = 0;
    double cpu = 0;
};

// Both clocks surround the same call. On several cores `cpu` can exceed `wall`, since work done in
// parallel adds up in one and overlaps in the other.
Spent spent(const std::function<void()>& work)
{
    QElapsedTimer wall;
    const double cpu = processMilliseconds();
    wall.start();
    work();
    return Spent{double(wall.nsecsElapsed()) / 1e6, processMilliseconds() - cpu};
}

QString dayPath(const QString& folder, QDate day)
{
    return folder + QStringLiteral("/history-") + day.toString(Qt::ISODate) + QStringLiteral(".jsonl");
}

// A day of one batch a minute: all Tapo plugs in one line, the hub's outlet
// in another, as the sources write them.
void writeYear(HistoryDatabase& db, QDate first)
{
    for (int d = 0; d < days; ++d) {
        const QDate day = first.addDays(d);
        const QDateTime midnight(day, QTime(0, 0), Qt::UTC);
        QByteArray tapo;
        QByteArray hub;
        for (int minute = 0; minute < 1440; ++minute) {
            const QDateTime at = midnight.addSecs(qint64(minute) * 60);
            QList<TapoMeter> plugs;
            for (int p = 0; p < tapoDevices; ++p) {
                TapoMeter meter;
                meter.id = QStringLiteral("plug-%1").arg(p);
                meter.host = QStringLiteral("192.168.1.%1").arg(20 + p);
                meter.name = QStringLiteral("Steckdose %1").arg(p);
                meter.model = QStringLiteral("P110");
                // An hour of load in every four, shifted by 97 minutes per plug: plug 0 is on from
                // minute 0 to 59, plug 1 from minute 143, where 143 + 97 = 240 wraps to 0.
                meter.watts = (minute + p * 97) % 240 < 60 ? 1800.0 + p : 3.5;
                meter.received = at;
                meter.status = TapoMeter::currentStatus;
                plugs.append(meter);
            }
            tapo += HistoryLines::line(plugs);
            DirigeraMeter outlet;
            outlet.id = QStringLiteral("outlet-1");
            outlet.name = QStringLiteral("Kühlschrank");
            outlet.watts = minute % 30 < 10 ? 95.0 : 1.0;
            outlet.reachable = true;
            outlet.received = at;
            hub += HistoryLines::line(QList<DirigeraMeter>{outlet});
        }
        db.append(tapo, dayPath(QStringLiteral("Tapo"), day));
        db.append(hub, dayPath(QStringLiteral("Dirigera"), day));
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QTemporaryDir root;
    const QDate first(2025, 1, 1);
    {
        // The inner scope closes the writing connection before anything is measured.
        HistoryDatabase db(root.path());
        std::printf("writing %d days of %d devices …\n", days, tapoDevices + 1);
        writeYear(db, first);
    }

    qint64 lines = 0;
    // Opening the database is timed here too. Each line is parsed to JSON but not turned into
    // samples, so this is a floor for what a scan has to do.
    const double bare = milliseconds([&] {
        HistoryDatabase db(root.path());
        for (const HistoryDatabase::Entry& entry : db.entries()) {
            const QByteArray data = db.read(entry.path);
            for (const QByteArray& line : data.split('\n')) {
                // Lines end in a newline, so splitting leaves an empty piece after the last one.
                if (line.isEmpty())
                    continue;
                // Counting the non-empty arrays makes use of the parse result and gives a figure
                // to check against the amount written.
                lines += QJsonDocument::fromJson(line).array().size() > 0 ? 1 : 0;
            }
        }
    });

    // The same scan object serves all three measurements, because the later ones are about what it
    // remembers from the first. A new object would start from nothing each time.
    DeviceHistoryScan scan(root.path());
    HistoryBundle bundle;
    qint64 reports = 0;
    const Spent full = spent([&] { bundle = scan.scan([&](qint64, qint64) { ++reports; }); });
    // `decodedFiles` is a running total over the object's life, so each later scan is reported as
    // a difference from the value before it.
    const qint64 decodedFirst = scan.decodedFiles();
    const Spent unchanged = spent([&] { bundle = scan.scan(); });
    const qint64 decodedUnchanged = scan.decodedFiles() - decodedFirst;

    {
        TapoMeter late;
        late.id = QStringLiteral("plug-0");
        late.host = QStringLiteral("192.168.1.20");
        late.name = QStringLiteral("Steckdose 0");
        late.model = QStringLiteral("P110");
        late.watts = 12;
        // Half a minute after the last regular sample of plug-0 at 23:59:00, so it is a new
        // reading and no repeat, and it touches just the last day's path.
        late.received = QDateTime(first.addDays(days - 1), QTime(23, 59, 30), Qt::UTC);
        late.status = TapoMeter::currentStatus;
        // The temporary database is gone at the end of this statement, so the batch is stored and
        // the connection closed before the scan is timed.
        HistoryDatabase(root.path())
            .append(QList<TapoMeter>{late}, dayPath(QStringLiteral("Tapo"), first.addDays(days - 1)));
    }
    const qint64 beforeAppend = scan.decodedFiles();
    const Spent appended = spent([&] { bundle = scan.scan(); });

    std::printf("%lld samples, %lld profiles, %lld lines parsed bare\n\n",
                static_cast<long long>(bundle.samples.size()), static_cast<long long>(bundle.profiles.size()),
                static_cast<long long>(lines));
    std::printf("bare read and parse, one thread %9.1f ms\n", bare);
    // The ratio uses processor time on both sides; wall time would credit the scan for running on
    // several cores.
    std::printf("first scan                   %9.1f ms wall, %9.1f ms in all threads: %5.2fx bare (aim 3x), "
                "%lld files decoded, %lld progress reports\n",
                full.wall, full.cpu, full.cpu / bare, static_cast<long long>(decodedFirst),
                static_cast<long long>(reports));
    // The repeated scans are compared by wall time, the wait a user sees: 20 ms after a first scan
    // of 2000 ms prints 1.00 %.
    std::printf(
        "unchanged scan               %9.1f ms wall, %5.2f %% of the first (aim 2 %%), %lld decoded\n",
        unchanged.wall, 100 * unchanged.wall / full.wall, static_cast<long long>(decodedUnchanged));
    std::printf("scan after one batch         %9.1f ms wall, %5.2f %% of the first (aim 2 %%), %lld decoded; "
                "%lld of %lld samples known unchanged\n",
                appended.wall, 100 * appended.wall / full.wall,
                static_cast<long long>(scan.decodedFiles() - beforeAppend),
                static_cast<long long>(scan.continuation().unchanged),
                static_cast<long long>(bundle.samples.size()));
    return 0;
}
