// The whole window over one large household, toured as a user would: every
// sidebar page in turn, and on the heavy pages an action. For each step it
// prints the longest gap of the GUI thread's event loop (a 1 ms heartbeat
// that cannot fire while the thread is busy) and the thread's CPU time.
// Meaningful in an optimised build; asserts nothing.
//
//   bench_tour [size] [--device-days N] [--trace]
//              [--only <page> --repeat N] [--folder <kept household>]
//
// size (1, 4, 16, …) multiplies the ten years of daily rows and the meter
// readings; the forecast keeps its largest look-back (10,000 days, the most a
// document may hold). The device samples cover a year, or N days.

#include "../insights/BenchHistory.h"
#include "app/EnergyStore.h"
#include "app/Page.h"
#include "app/SupplyLegacy.h"
#include "app/views/ContentView.h"
#include "app/views/MainWindow.h"
#include "app/views/Sidebar.h"
#include "core/Dates.h"
#include "economics/PVInvestmentStore.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "forecast/FusionForecast.h"
#include "forecast/FusionForecastStore.h"
#include "forecast/PVMonitorStore.h"
#include "insights/InsightsStore.h"
#include "meter/MeterReading.h"
#include "meter/MeterRepository.h"
#include "planning/PlanningConfig.h"
#include "planning/PlanningStore.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "services/PowerServices.h"
#include "sources/collector/CollectorStore.h"
#include "sources/shelly/ShellyStore.h"
#include "sources/tapo/TapoStore.h"
#include "sources/tuya/TuyaStore.h"
#include "supply/SupplyStore.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

double cpuMilliseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Fires every millisecond while the event loop runs; the longest distance
// between two beats is the longest time the GUI thread did not get back to it.
class Heartbeat : public QObject
{
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { beat(); });
        m_timer.start();
        m_clock.start();
    }
    void reset()
    {
        m_longest = 0;
        m_last = m_clock.nsecsElapsed();
    }
    // A step that is still running when asked counts as a gap too.
    double longest() const { return std::max(m_longest, double(m_clock.nsecsElapsed() - m_last) / 1e6); }

private:
    void beat()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, double(now - m_last) / 1e6);
        m_last = now;
    }

    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    double m_longest = 0;
};

void spin(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds and the whole process has been
// quiet for a while: the page's background work, its layout and its paint
// have all ended.
void settle(const std::function<bool()>& done)
{
    QElapsedTimer total;
    total.start();
    double quietSince = -1;
    double lastCpu = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
    while (total.elapsed() < 600000) {
        spin(50);
        const double cpu = cpuMilliseconds(CLOCK_PROCESS_CPUTIME_ID);
        const bool quiet = cpu - lastCpu < 5 && (!done || done());
        lastCpu = cpu;
        if (!quiet)
            quietSince = -1;
        else if (quietSince < 0)
            quietSince = double(total.elapsed());
        else if (double(total.elapsed()) - quietSince >= 300)
            return;
    }
    std::printf("  (did not settle within 10 minutes)\n");
}

// With ENLUMO_PERF_CONTROL naming the control FIFO of `perf record
// --control fifo:…` started with -D -1, only the tour itself is recorded.
class Profiler
{
public:
    Profiler() { send("enable\n"); }
    ~Profiler() { stop(); }
    void stop()
    {
        if (!m_stopped)
            send("disable\n");
        m_stopped = true;
    }

private:
    static void send(const char* command)
    {
        const QByteArray path = qgetenv("ENLUMO_PERF_CONTROL");
        if (path.isEmpty())
            return;
        if (FILE* control = std::fopen(path.constData(), "w")) {
            std::fputs(command, control);
            std::fclose(control);
        }
    }
    bool m_stopped = false;
};

// With --trace, every event that keeps the GUI thread 5 ms or more is
// printed with its receiver: where a step's longest gap comes from.
class TracingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool tracing = false;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!tracing || m_depth > 0)
            return QApplication::notify(receiver, event);
        ++m_depth;
        QElapsedTimer clock;
        clock.start();
        const int type = event->type();
        // The event may delete its receiver.
        const QByteArray className = receiver->metaObject()->className();
        const QString name = receiver->objectName();
        const bool result = QApplication::notify(receiver, event);
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        --m_depth;
        if (ms >= 5)
            std::printf("    %6.1f ms event %d to %s „%s“\n", ms, type, className.constData(), qPrintable(name));
        return result;
    }

private:
    int m_depth = 0;
};

struct Result
{
    QString name;
    double stall = 0;
};

class Tour
{
public:
    explicit Tour(MainWindow& window) : m_window(window) {}

    // One step: the action runs from the event loop, as a click would.
    void step(const QString& page, const QString& what, const std::function<void()>& action,
              const std::function<bool()>& done = {})
    {
        m_beat.reset();
        const double cpu = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID);
        bool acted = false;
        QTimer::singleShot(0, &m_window, [&] {
            action();
            acted = true;
        });
        settle([&] { return acted && (!done || done()); });
        const double stall = m_beat.longest();
        const double gui = cpuMilliseconds(CLOCK_THREAD_CPUTIME_ID) - cpu;
        const QString name = page + QStringLiteral(" · ") + what;
        std::printf("stall %s: %.1f ms (GUI %.0f ms)\n", qPrintable(name), stall, gui);
        std::fflush(stdout);
        m_results.append({name, stall});
    }

    void open(Page page, const QString& what = QStringLiteral("öffnen"))
    {
        step(page.rawValue(), what, [this, page] { emit m_window.content()->sidebar()->pageChosen(page); });
    }

    template <typename T> T* find(const char* name) const
    {
        T* found = m_window.content()->currentPage()->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            std::printf("  (no control „%s“ on this page)\n", name);
        return found;
    }

    void summary() const
    {
        const auto worst = std::max_element(m_results.begin(), m_results.end(),
                                            [](const Result& a, const Result& b) { return a.stall < b.stall; });
        if (worst != m_results.end())
            std::printf("worst %s: %.1f ms over %lld steps\n", qPrintable(worst->name), worst->stall,
                        qint64(m_results.size()));
    }

private:
    MainWindow& m_window;
    Heartbeat m_beat;
    QList<Result> m_results;
};

void await(QCoro::Task<void> task)
{
    bool finished = false;
    auto runner = [&]() -> QCoro::Task<void> {
        co_await task;
        finished = true;
    };
    auto running = runner();
    while (!finished)
        spin(10);
}

// --- the household ---------------------------------------------------------

void writeFeeds(const QString& root, QDate first, int days)
{
    for (Source source : Source::allCases()) {
        QByteArray bytes = "{}";
        if (source == Source::house) {
            QJsonObject daily;
            for (int i = 0; i < days; ++i)
                daily.insert(first.addDays(i).toString(Qt::ISODate),
                             QJsonObject{{"total", 8.0 + 14.0 * ((i * 37) % 100) / 100.0}});
            bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
        } else if (source == Source::studio) {
            QJsonObject daily;
            for (int i = 0; i < days; ++i)
                daily.insert(first.addDays(i).toString(Qt::ISODate), 2.0 + 5.0 * ((i * 53) % 100) / 100.0);
            bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", daily}}}}).toJson();
        }
        AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
    }
}

// A reading on the first of every month, as a household keeps them.
void writeMeterReadings(const QString& root, QDate first, QDate last)
{
    QList<MeterReading> readings;
    double counter = 10000;
    for (QDate day(first.year(), first.month(), 1); day <= last; day = day.addMonths(1)) {
        readings.append({Dates::key(day), counter, QString(), false});
        counter += 180 + 140 * (day.month() <= 3 || day.month() >= 10);
    }
    MeterRepository(root + QStringLiteral("/meter-readings.json")).save(readings);
}

void writeForecast(const QString& root, const QDate& today)
{
    FusionForecast document;
    document.generatedAt = QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODate);
    document.timeZone = QStringLiteral("Europe/Brussels");
    document.site.name = QStringLiteral("Dach");
    document.current.date = today.toString(Qt::ISODate);
    document.model.family = QStringLiteral("ridge");
    auto day = [](const QDate& date, int i) -> FusionForecast::Day {
        const double base = 8 + 14.0 * ((i * 37) % 100) / 100.0;
        return {date.toString(Qt::ISODate), base, base * 0.95, base * 1.1, base * 1.02, base * 0.6, base * 1.4,
                double((i * 17) % 100)};
    };
    for (int i = 0; i < FusionForecast::maximumForecastDays; ++i)
        document.forecast.append(day(today.addDays(i), i));
    for (int i = FusionForecast::maximumHistoryDays; i > 0; --i)
        document.history.append(day(today.addDays(-i), i));
    AtomicFile::write(root + QStringLiteral("/fusion-forecast.json"),
                      QJsonDocument(document.toJson()).toJson(QJsonDocument::Indented), AtomicFile::Backup::None);
}

QCoro::Task<void> loadAll(EnergyStore& store)
{
    // What the collection loop loads at start, without its network steps.
    co_await store.feeds().loadCachedRows();
    std::vector<QCoro::Task<void>> loads;
    loads.push_back(store.services().load());
    loads.push_back(store.planning().load());
    loads.push_back(store.insights().load());
    loads.push_back(store.shelly().load());
    loads.push_back(store.collector().load());
    loads.push_back(store.tapo().load());
    loads.push_back(store.tuya().load());
    loads.push_back(store.investments().load());
    for (auto& load : loads)
        co_await load;
    co_await store.supply().load(SupplyLegacy::tariffs(store.planning().config().tariffs),
                                 SupplyLegacy::plans(store.insights().config().plans));
    co_await store.fusion().load();
    co_await store.pvMonitor().evaluate(true);
}

} // namespace

int main(int argc, char** argv)
{
    int size = 1;
    int deviceDays = 365;
    QString only;
    QString kept;
    bool trace = false;
    int repeats = 1;
    for (int i = 1; i < argc; ++i) {
        const QByteArray argument(argv[i]);
        if (argument == "--device-days" && i + 1 < argc)
            deviceDays = std::max(1, QByteArray(argv[++i]).toInt());
        else if (argument == "--only" && i + 1 < argc)
            only = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--trace")
            trace = true;
        else if (argument == "--folder" && i + 1 < argc)
            kept = QString::fromLocal8Bit(argv[++i]);
        else if (argument == "--repeat" && i + 1 < argc)
            repeats = std::max(1, QByteArray(argv[++i]).toInt());
        else
            size = std::max(1, argument.toInt());
    }
    // A kept folder is written once and toured again as it is (profiling).
    QTemporaryDir temporary;
    const QString home = kept.isEmpty() ? temporary.path() : kept;
    const bool written = !kept.isEmpty() && QFileInfo::exists(home + "/written");
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_DATA_HOME", (home + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + "/config").toUtf8());
    qputenv("XDG_CACHE_HOME", (home + "/cache").toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TracingApplication application(argc, argv);

    const QString root = Paths::dataDirectory();
    QDir().mkpath(root);
    const QDate today = Dates::day(QDateTime::currentDateTimeUtc());
    const QDate first = today.addYears(-10 * size);
    QElapsedTimer writing;
    writing.start();
    std::printf("household: %d days of daily rows, %d days of one-minute samples of 10 devices, "
                "%d forecast look-back days …\n",
                int(first.daysTo(today)), deviceDays, int(FusionForecast::maximumHistoryDays));
    std::fflush(stdout);
    if (!written) {
        writeFeeds(root, first, int(first.daysTo(today)));
        writeMeterReadings(root, first, today);
        writeForecast(root, today);
        BenchHistory::write(root, deviceDays, today.addDays(-1));
        if (!kept.isEmpty())
            AtomicFile::write(home + "/written", "1", AtomicFile::Backup::None);
        std::printf("written in %.1f s\n", double(writing.elapsed()) / 1e3);
    }

    application.tracing = trace;
    FeedNetwork network;
    LocalData data(root, network);
    EnergyStore store(data);
    MainWindow window(store);
    window.resize(1400, 950);
    Tour tour(window);

    tour.step(QStringLiteral("Mein Dashboard"), QStringLiteral("erste Anzeige"), [&] { window.show(); });
    tour.step(QStringLiteral("Start"), QStringLiteral("Laden aller Daten"), [&] { QCoro::connect(loadAll(store), &store, [] {}); },
              [&] { return store.fusion().loaded() && store.insights().ready() && !store.insights().busy(); });

    // Both plants configured, and the monthly reports caught up: set-up, not timed.
    QList<PVInvestment> plants = store.investments().plants();
    for (PVInvestment& plant : plants) {
        // Ten years whatever the size: an economics period may span at most a hundred.
        plant.commissioned = Dates::key(today.addYears(-10));
        plant.configured = true;
        plant.historicalEnergyComparison = false;
        plant.fallbackPrice = 0.3;
        plant.investment = 12000;
    }
    store.investments().setPlants(plants);
    PlanningConfig planning = store.planning().config();
    planning.monthlyReports = true;
    store.planning().setConfig(planning);
    await(store.planning().catchUpReports({store.feeds(), store.meter(), store.supply(), store.insights()}));
    settle({});
    std::printf("%lld rows, %lld device samples, %lld monthly reports\n", qint64(store.rows().size()),
                qint64(store.insights().samples().size()), qint64(store.planning().reports().size()));

    // The window opened on the dashboard; it is visited again at the end.
    QList<Page> pages;
    for (const Page::Group& group : Page::groups())
        pages.append(group.pages);
    pages.removeAll(Page::dashboard);
    pages.append(Page::dashboard);
    if (!only.isEmpty()) {
        // One page again and again, with a plain page between: for profiling.
        const std::optional<Page> chosen = Page::fromRawValue(only);
        pages.clear();
        for (int i = 0; chosen && i < repeats; ++i)
            pages << Page::notices << *chosen;
    }
    Profiler profiler;
    for (Page page : pages) {
        {
            tour.open(page, page == Page::dashboard ? QStringLiteral("zweite Anzeige") : QStringLiteral("öffnen"));
            switch (page) {
            case Page::dashboard:
                tour.step(page.rawValue(), QStringLiteral("Anpassen"), [&] {
                    if (auto* button = tour.find<QAbstractButton>("dashboardCustomize"))
                        button->click();
                });
                tour.step(page.rawValue(), QStringLiteral("Spalten ändern"), [&] {
                    if (auto* columns = tour.find<QSpinBox>("dashboardColumns"))
                        columns->stepBy(columns->value() < 3 ? 1 : -1);
                });
                break;
            case Page::economics:
                for (int key = 0; key < 3; ++key)
                    tour.step(page.rawValue(), QStringLiteral("Tastendruck in „Investition“"), [&] {
                        if (auto* field = tour.find<QLineEdit>("pvInvestment")) {
                            field->setFocus();
                            field->end(false);
                            QTest::keyClick(field, Qt::Key_5);
                        }
                    });
                break;
            case Page::fusion:
                tour.step(page.rawValue(), QStringLiteral("Zeitraum „Alle gelieferten Daten“"), [&] {
                    if (auto* all = tour.find<QAbstractButton>("fusionRange.0"))
                        all->click();
                });
                break;
            case Page::deviceAnalysis:
                tour.step(page.rawValue(), QStringLiteral("Zeitraum „Gesamt“"), [&] {
                    if (auto* all = tour.find<QAbstractButton>("analysisAll"))
                        all->click();
                });
                break;
            case Page::table:
                tour.step(page.rawValue(), QStringLiteral("Filter „Gesamt“"), [&] {
                    if (auto* all = tour.find<QAbstractButton>("periodGesamt"))
                        all->click();
                });
                break;
            default:
                break;
            }
        }
    }
    profiler.stop();
    tour.summary();
    window.hide();
    return 0;
}
