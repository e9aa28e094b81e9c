// The PV economics page's GUI-thread work over ten years of daily rows and
// the shipped supply history and tariff references: the calculation key
// computed afresh and the copy of a run's inputs, beside the bare JSON
// encoding of the same six sets; then the longest GUI-thread block while a
// plant field is edited repeatedly on the shown page, beside one bare key
// computation. Prints its figures; asserts nothing. Meaningful in an
// optimised build.

#include "core/Dates.h"
#include "economics/PVEconomics.h"
#include "economics/PVInvestmentStore.h"
#include "economics/views/PVEconomicsView.h"
#include "economics/views/PVPlantBlock.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "meter/BillingStore.h"
#include "meter/MeterStore.h"
#include "platform/AtomicFile.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyStore.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Shortest wall time of the repeats, since interference from other work can only lengthen a run.
// The start value is merely larger than any real time, so the first round replaces it.
double milliseconds(const std::function<void()>& work, int repeats = 20)
{
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

// The yardstick: plain `toJson` of each value and one compact encoding, with no hashing, caching
// or copying around it.
template <typename T> QByteArray bare(const QList<T>& values)
{
    QJsonArray array;
    for (const T& value : values)
        array.append(value.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Lets the plain function `main` wait for a coroutine by running a nested event loop, which also
// delivers the events the task depends on. `runner` has to be a named local: a coroutine lambda
// reads its captures from the lambda object, so that object must outlive the suspended body.
void await(QCoro::Task<void> task)
{
    QEventLoop loop;
    auto runner = [&]() -> QCoro::Task<void> {
        co_await task;
        loop.quit();
    };
    auto running = runner();
    loop.exec();
}

// Gives each source a file, an empty object unless it is one of the two with daily rows. House
// stores an object with a total per date, studio a bare number under generation/this_day. On day i
// = 10 these are 20 + 3 = 23 and 4 + 1 = 5.
void writeFeeds(const QString& root, QDate first, int days)
{
    for (Source source : Source::allCases()) {
        QByteArray bytes = "{}";
        if (source == Source::house) {
            QJsonObject daily;
            for (int i = 0; i < days; ++i)
                daily.insert(first.addDays(i).toString(Qt::ISODate), QJsonObject{{"total", 20.0 + i % 7}});
            bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
        } else if (source == Source::studio) {
            QJsonObject daily;
            for (int i = 0; i < days; ++i)
                daily.insert(first.addDays(i).toString(Qt::ISODate), 4.0 + i % 3);
            bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", daily}}}}).toJson();
        }
        AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir folder;
    // Set before QApplication and the stores exist, so that paths derived from the environment
    // lead into the temporary folder and not to the user's own data.
    qputenv("HOME", folder.path().toUtf8());
    qputenv("XDG_DATA_HOME", (folder.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (folder.path() + "/config").toUtf8());
    QApplication application(argc, argv);

    const QString data = folder.path() + "/Enlumo";
    QDir().mkpath(data);
    // 3653 days are ten years with the leap days of 2016, 2020 and 2024, ending on 2025-12-31.
    writeFeeds(data, QDate(2016, 1, 1), 3653);
    FeedNetwork network;
    LocalData local(data, network);
    FeedStore feeds(local);
    await(feeds.loadCachedRows());
    MeterStore meter(MeterRepository(data + "/meter-readings.json"), MeterStore::defaultSeedPath());
    BillingStore billing(MeterRepository(data + "/billing-periods.json"), BillingStore::defaultSeedPath());
    SupplyStore supply(std::make_unique<SupplyDisk>(data));
    await(supply.load({}, {}));
    PVInvestmentStore investments(data);
    await(investments.load());
    // `plants` is a working copy, so the edits reach the store only through `setPlants`. Each
    // plant is marked configured and commissioned on the first day of the rows, so its life spans
    // all ten years of them.
    QList<PVInvestment> plants = investments.plants();
    for (PVInvestment& plant : plants) {
        plant.commissioned = "2016-01-01";
        plant.configured = true;
        plant.historicalEnergyComparison = false;
        plant.fallbackPrice = 0.3;
    }
    investments.setPlants(plants);
    const PVEconomicsStores stores{feeds, meter, billing, supply, investments};
    const QDateTime end = PVEconomics::completedMonthEnd(QDateTime::currentDateTimeUtc());

    std::printf(
        "rows %lld, contracts %lld, BELIX months %lld, meter readings %lld\n",
        static_cast<long long>(feeds.rows().size()), static_cast<long long>(supply.config().contracts.size()),
        static_cast<long long>(supply.indexes().size()), static_cast<long long>(meter.readings().size()));

    const double key = milliseconds([&] { (void)PVEconomicsCalculation::keyOf(stores, end); });
    PVEconomicsCalculation calculation(stores);
    const double snapshot = milliseconds([&] { (void)calculation.inputs(); });
    // The same six sets encoded one by one, as the baseline for the key and the snapshot together:
    // 2.0 ms and 0.5 ms against 1.0 ms would print 2.50x.
    const double encoding = milliseconds([&] {
        (void)bare(billing.starts());
        (void)bare(meter.readings());
        (void)bare(investments.personal());
        (void)PVInvestment::encodeList(investments.plants());
        (void)QJsonDocument(supply.config().toJson()).toJson(QJsonDocument::Compact);
        (void)QJsonDocument(SupplyIndexes::toJson(supply.indexes())).toJson(QJsonDocument::Compact);
    });
    std::printf("key afresh %.3f ms, input snapshot %.3f ms, bare JSON of the six sets %.3f ms (%.2fx)\n",
                key, snapshot, encoding, (key + snapshot) / encoding);

    // The page, shown, while the investment field is typed into.
    PVEconomicsView page(stores);
    page.resize(1000, 1400);
    page.show();
    QLineEdit* field = page.plantBlocks().value(0)->findChild<QLineEdit*>("pvInvestment");
    // Keeps the maximum, unlike the best-of figures above, because a single long block is what
    // someone typing would notice.
    double longest = 0;
    for (int i = 0; i < 40; ++i) {
        QElapsedTimer timer;
        timer.start();
        // The number differs in each round, so every edit is a real change. `setText` emits
        // textChanged but not textEdited, which Qt reserves for user input, so the signal is
        // emitted by hand.
        field->setText(QString::number(10000 + i));
        emit field->textEdited(field->text());
        // Handles the events the edit has queued while the timer still runs, so that work counts
        // towards the block.
        QCoreApplication::processEvents();
        longest = std::max(longest, double(timer.nsecsElapsed()) / 1e6);
        // Let some runs end in between, as typing pauses do.
        QEventLoop pause;
        // This pause of about 5 ms is outside the timing; results that arrive during it are not
        // charged to an edit.
        QTimer::singleShot(5, &pause, &QEventLoop::quit);
        pause.exec();
    }
    std::printf("page: longest GUI-thread block per edit %.3f ms, one bare key %.3f ms\n", longest, key);
    // Waits for work still in the global pool before the page, the stores and the temporary folder
    // are destroyed in reverse order of their declaration.
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}
