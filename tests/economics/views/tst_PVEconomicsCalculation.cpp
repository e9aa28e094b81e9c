#include "EconomicsFixture.h"
#include "core/MeterError.h"
#include "economics/PVEconomics.h"
#include "economics/PVEconomicsRun.h"
#include "economics/views/FerrarisPeriodsView.h"
#include "economics/views/PVEconomicsCalculation.h"
#include "economics/views/PVResultText.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <ctime>

namespace {

// Processor time of the calling thread: what the GUI thread itself spends,
// whatever else keeps a loaded machine busy.
double threadMilliseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

const QString closed = "Abgeschlossen; Erzeugung [Von, Bis), morgendliche Ablesung angenommen. Überschuss "
                       "proportional auf beide Anlagen und Tage verteilt.";

QDateTime brussels(const QString& day, int hour = 12)
{
    return Dates::startOfDay(*Dates::parse(day)).addSecs(hour * 3600);
}

// Ten days of 2 + 1 kWh against a meter that ran back 6 kWh: 80 % kept.
EconomicsFixture::Files ferrarisFiles()
{
    EconomicsFixture::Files files;
    files.starts = {EconomicsFixture::reading("2024-03-01", 100),
                    EconomicsFixture::reading("2024-03-11", 94)};
    files.plants = {EconomicsFixture::plant("house", "2024-03-01"),
                    EconomicsFixture::plant("studio", "2024-03-01")};
    return files;
}

PVEconomicsInputs inputsOf(const EconomicsFixture& f, const QString& today = "2024-04-15")
{
    PVEconomicsInputs inputs;
    inputs.starts = f.billing->starts();
    inputs.readings = f.meter->readings();
    inputs.rows = f.feeds->rows();
    inputs.plants = f.investments->plants();
    inputs.reportingEnd = PVEconomics::completedMonthEnd(brussels(today));
    inputs.indexes = f.supply->indexes();
    inputs.annual = f.investments->annual();
    inputs.personal = f.investments->personal();
    inputs.config = f.supply->config();
    inputs.today = today;
    return inputs;
}

QString failure(const PVEconomicsInputs& inputs)
{
    try {
        PVEconomicsRun::compute(inputs);
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// A worker that holds back the first run handed to it until the test opens it.
struct Gate
{
    std::atomic_bool holdNext{false};
    QSemaphore entered;
    QSemaphore open;

    PVEconomicsCalculation::Worker worker()
    {
        return [this](const PVEconomicsInputs& inputs) {
            if (holdNext.exchange(false)) {
                entered.release();
                open.acquire();
            }
            return PVEconomicsRun::compute(inputs);
        };
    }
};

} // namespace

class PVEconomicsCalculationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A held worker must never starve the run the test waits for.
        QThreadPool::globalInstance()->setMaxThreadCount(
            std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    }

    void runCases()
    {
        EconomicsFixture f(ferrarisFiles());
        f.load();
        PVEconomicsInputs inputs = inputsOf(f);

        // Both plants on the default path without a model: no results, no
        // error, and the periods all the same.
        PVEconomicsOutput output = PVEconomicsRun::compute(inputs);
        QVERIFY(output.results.isEmpty());
        QCOMPARE(output.periods.size(), qsizetype(1));
        QCOMPARE(output.periods[0].note, closed);

        // One plant on the contracts path: only it is valued.
        inputs.plants[0].historicalEnergyComparison = false;
        inputs.plants[0].fallbackPrice = 0.25;
        output = PVEconomicsRun::compute(inputs);
        QCOMPARE(output.results.keys(), QStringList{"house"});
        const PVResult adjusted = output.results["house"];
        QCOMPARE(adjusted.points.size(), qsizetype(31));
        QVERIFY(adjusted.ferrarisReduction > 0);

        // The Ferraris switch off: the bare valuation, the periods unchanged.
        inputs.plants[0].ferrarisCorrection = false;
        output = PVEconomicsRun::compute(inputs);
        QCOMPARE(output.results["house"], PVEconomics::calculate(inputs.plants[0], inputs.rows, inputs.config,
                                                                 inputs.indexes, inputs.reportingEnd));
        QCOMPARE(output.periods.size(), qsizetype(1));

        // The second plant failing fails the whole run.
        inputs.plants[1].historicalEnergyComparison = false;
        inputs.plants[1].commissioned = "2024-02-30";
        QCOMPARE(failure(inputs),
                 QString("Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig."));

        // A running BELIX month fails it too.
        inputs = inputsOf(f);
        inputs.indexes = {SupplyIndex{"2024-04", 90, "Manuell geprüft", "2024-04-15", false}};
        QCOMPARE(failure(inputs), QString("Ungültiger, laufender oder doppelter BELIX-Monat: 2024-04"));
    }

    void annualModelPath()
    {
        EconomicsFixture::Files files = ferrarisFiles();
        files.annual = true;
        files.plants[1].historicalEnergyComparison = false;
        EconomicsFixture f(files);
        f.load();
        QVERIFY(f.investments->annual().has_value());
        const PVEconomicsOutput output = PVEconomicsRun::compute(inputsOf(f));
        QCOMPARE(output.results.keys(), QStringList({"house", "studio"}));
        QCOMPARE(output.results["house"].points.size(), qsizetype(31));
        // Each plant resolved the model afresh: the annual-model path prices by it.
        QVERIFY(output.results["house"].valuedDays > 0);
    }

    void keyedRunsFollowInputs()
    {
        EconomicsFixture f(ferrarisFiles());
        f.load();
        Gate gate;
        PVEconomicsCalculation calculation({*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments},
                                           [] { return brussels("2024-04-15"); });
        calculation.setWorker(gate.worker());
        QSignalSpy ended(&calculation, &PVEconomicsCalculation::runEnded);
        QCOMPARE(Dates::key(calculation.reportingEnd()), QString("2024-03-31"));

        // The first keyed run is held; an edit meanwhile starts a newer one.
        gate.holdNext = true;
        calculation.setShown(true);
        QVERIFY(gate.entered.tryAcquire(1, 10000));
        const QString before = calculation.calculationKey();
        calculation.setComparison(0, false);
        calculation.removeFallbackPrice(0);
        QVERIFY(calculation.calculationKey() != before);
        // The followed key is the one computed afresh.
        QCOMPARE(calculation.calculationKey(),
                 PVEconomicsCalculation::keyOf({*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments},
                                               calculation.reportingEnd()));
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.last().at(0).toBool(), true);
        QVERIFY(calculation.error().isEmpty());
        // The edit's run: the house on the contracts path, without a price.
        QCOMPARE(calculation.results().keys(), QStringList{"house"});
        QCOMPARE(calculation.results()["house"].valuedDays, 0);
        QCOMPARE(calculation.ferraris().size(), qsizetype(1));

        // The older run finishing later changes nothing.
        const auto results = calculation.results();
        gate.open.release();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 10000);
        QCOMPARE(ended.last().at(0).toBool(), false);
        QCOMPARE(calculation.results(), results);

        // Absent switches read as on; writing them stores explicit values.
        QCOMPARE(f.investments->plants()[0].historicalEnergyComparison, std::optional<bool>(false));
        QVERIFY(!f.investments->plants()[0].fallbackPrice);
        calculation.setFerrarisCorrection(1, true);
        QCOMPARE(f.investments->plants()[1].ferrarisCorrection, std::optional<bool>(true));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 3, 10000);

        // Leaving the page cancels the keyed run: its outcome is dropped.
        gate.holdNext = true;
        calculation.setFerrarisCorrection(1, false);
        QTRY_VERIFY_WITH_TIMEOUT(gate.entered.available() > 0, 10000);
        gate.entered.acquire();
        calculation.setShown(false);
        gate.open.release();
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 4, 10000);
        QCOMPARE(ended.last().at(0).toBool(), false);
    }

    // Button runs are not cancelled; an older one that ends after a newer
    // one has written is dropped.
    void olderRunFinishingLater()
    {
        EconomicsFixture f(ferrarisFiles());
        f.load();
        Gate gate;
        PVEconomicsCalculation calculation({*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments},
                                           [] { return brussels("2024-04-15"); });
        calculation.setWorker(gate.worker());
        QSignalSpy changed(&calculation, &PVEconomicsCalculation::changed);

        gate.holdNext = true;
        QCoro::Task<void> older = calculation.calculate();
        QVERIFY(gate.entered.tryAcquire(1, 10000));
        QList<PVInvestment> plants = f.investments->plants();
        plants[0].historicalEnergyComparison = false;
        plants[0].commissioned = "2024-13-01";
        f.investments->setPlants(plants);
        TestSupport::wait(calculation.calculate());
        QCOMPARE(changed.size(), 1);
        QCOMPARE(calculation.error(),
                 QString("Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig."));
        QVERIFY(calculation.ferraris().isEmpty());

        gate.open.release();
        TestSupport::wait(std::move(older));
        QCOMPARE(changed.size(), 1);
        QVERIFY(!calculation.error().isEmpty());

        // After a failed run the Ferraris list shows its empty state.
        FerrarisPeriodsView view;
        view.setPeriods(calculation.ferraris());
        view.findChild<QToolButton*>("ferrarisToggle")->click();
        QVERIFY(showsText(&view, "Noch kein abgeschlossener Ablesezeitraum bis zum Auswertungsstichtag."));

        // The save-and-run path runs whatever the save's outcome: the
        // invalid plant is refused, and the run reports it again.
        TestSupport::wait(calculation.saveAndCalculate());
        QCOMPARE(f.investments->message(),
                 QString("Investition, Datum, laufende Kosten oder Nutzungsanteil ungültig."));
        QCOMPARE(changed.size(), 2);
    }

    // The encoded sets are kept with the stores: a calculation built later,
    // as each visit of the page builds one, follows the same key, also after
    // the stores changed while no calculation was there.
    void keyPartsOutliveTheCalculation()
    {
        EconomicsFixture f(ferrarisFiles());
        f.load();
        const PVEconomicsStores stores{*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments};
        const auto clock = [] { return brussels("2024-04-15"); };
        const auto afresh = [&](const PVEconomicsCalculation& calculation) {
            return PVEconomicsCalculation::keyOf(stores, calculation.reportingEnd());
        };
        QString before;
        {
            PVEconomicsCalculation first(stores, clock);
            const qsizetype kept = f.investments->children().size();
            PVEconomicsCalculation second(stores, clock);
            // One set of encoded parts for both, kept by the store.
            QCOMPARE(f.investments->children().size(), kept);
            QCOMPARE(first.calculationKey(), afresh(first));
            QCOMPARE(second.calculationKey(), first.calculationKey());
            second.setComparison(1, false);
            QCOMPARE(first.calculationKey(), afresh(first));
            QCOMPARE(second.calculationKey(), first.calculationKey());
            before = first.calculationKey();
        }
        // Sets changed with no calculation to hear them.
        QList<PVInvestment> plants = f.investments->plants();
        plants[0].investment = 777;
        f.investments->setPlants(plants);
        TestSupport::wait(f.meter->save(EconomicsFixture::reading("2024-03-05", 97), std::nullopt));
        SupplyConfig config = f.supply->config();
        config.automatic = !config.automatic;
        f.supply->setConfig(config);
        PVPersonalTariff card;
        card.from = "2024-01-01";
        card.until = "2024-02-01";
        card.fixedGrossCT = 30;
        f.investments->setPersonal({card});
        const qsizetype kept = f.investments->children().size();
        PVEconomicsCalculation later(stores, clock);
        QCOMPARE(f.investments->children().size(), kept);
        QVERIFY(later.calculationKey() != before);
        QCOMPARE(later.calculationKey(), afresh(later));
    }

    void dayChange()
    {
        EconomicsFixture f(ferrarisFiles());
        f.load();
        auto now = std::make_shared<QDateTime>(brussels("2024-04-15"));
        PVEconomicsCalculation calculation({*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments},
                                           [now] { return *now; });
        QSignalSpy ended(&calculation, &PVEconomicsCalculation::runEnded);
        calculation.setShown(true);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);

        // Inside the month nothing moves.
        const QString key = calculation.calculationKey();
        *now = brussels("2024-04-30", 23);
        calculation.refreshReportingEnd();
        QCOMPARE(calculation.calculationKey(), key);

        // Half an hour into May in Brussels (still April in UTC).
        *now = Dates::startOfDay(QDate(2024, 5, 1)).addSecs(1800);
        calculation.refreshReportingEnd();
        QCOMPARE(Dates::key(calculation.reportingEnd()), QString("2024-04-30"));
        QVERIFY(calculation.calculationKey() != key);
        QVERIFY(ended.wait(10000));
        QCOMPARE(ended.size(), 2);
    }

    void yearLinesAndGaps()
    {
        PVResult result;
        result.points = {{"2023-12-31", 1, 0, 0}, {"2024-01-01", 2, 0, 0}, {"2024-01-02", 3, 0, 0}};
        QCOMPARE(PVResultText::yearLines(result), QStringList({"2023: 1,00\u00A0€ · nur bewertete Tage",
                                                               "2024: 5,00\u00A0€ · nur bewertete Tage"}));
        QCOMPARE(PVResultText::gapHeadline({"2024-03-01", "2024-03-01", 1, "Kein Preis"}),
                 QString("2024-03-01 bis 2024-03-01 · 1 Tage (einschließlich)"));
    }

    void ferrarisView()
    {
        QCOMPARE(FerrarisPeriodsView::number(std::nullopt), QString("offen"));
        QCOMPARE(FerrarisPeriodsView::number(87.64), QString("87,6"));
        QCOMPARE(FerrarisPeriodsView::number(12.04), QString("12,0"));

        FerrarisPeriodsView view;
        view.resize(720, 260);
        view.setPeriods({{"2024-03-01", "2024-03-11", 30, -6, 6, 0.8764, closed},
                         {"2024-03-11", "2024-04-01", std::nullopt, 0, std::nullopt, std::nullopt,
                          "Erzeugungsdaten unvollständig"}});
        view.show();
        // Closed at first.
        QVERIFY(!showsText(&view, "Erzeugung: "));
        view.findChild<QToolButton*>("ferrarisToggle")->click();
        const QStringList texts = visibleTexts(&view);
        QVERIFY(texts.contains("2024-03-01 bis 2024-03-11 (Ende exklusiv)"));
        QVERIFY(
            texts.contains("Erzeugung: 30,0 kWh · Zählersaldo: -6,0 kWh · unvergüteter Überschuss: 6,0 kWh"));
        QVERIFY(texts.contains("Maximal ersetzter Bezug: 87,6 % · " + closed));
        QVERIFY(texts.contains(
            "Erzeugung: offen kWh · Zählersaldo: 0,0 kWh · unvergüteter Überschuss: offen kWh"));
        QVERIFY(texts.contains("Maximal ersetzter Bezug: offen % · Erzeugungsdaten unvollständig"));
        auto* title = view.findChild<QLabel*>("ferrarisPeriodTitle");
        QVERIFY(title->font().bold());

        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString folder = QCoreApplication::applicationDirPath() + "/screenshots";
        QDir().mkpath(folder);
        QVERIFY(view.grab().save(folder + "/pv-ferraris-periods.png"));
    }

    // Editing a plant over ten years of rows keeps the GUI thread free: only
    // the key and the copy of the inputs run there.
    void editingStaysResponsive()
    {
        EconomicsFixture::Files files = ferrarisFiles();
        files.firstDay = "2014-01-01";
        files.days = 3653;
        files.plants[0] = EconomicsFixture::plant("house", "2014-01-01", true);
        EconomicsFixture f(files);
        f.load();
        PVEconomicsCalculation calculation({*f.feeds, *f.meter, *f.billing, *f.supply, *f.investments},
                                           [] { return brussels("2024-04-15"); });
        calculation.setShown(true);
        double longest = 0;
        for (int i = 0; i < 20; ++i) {
            const double begin = threadMilliseconds();
            QList<PVInvestment> plants = f.investments->plants();
            plants[0].investment = 1000 + i;
            f.investments->setPlants(plants);
            QCoreApplication::processEvents();
            longest = std::max(longest, threadMilliseconds() - begin);
        }
        QVERIFY2(longest < 50, qPrintable(QString::number(longest, 'f', 1) + " ms"));
        QSignalSpy changed(&calculation, &PVEconomicsCalculation::changed);
        QTRY_VERIFY_WITH_TIMEOUT(calculation.results().contains("house") &&
                                     calculation.results()["house"].points.size() > 3000,
                                 30000);
    }
};

ENLUMO_TEST(PVEconomicsCalculationTest)
#include "tst_PVEconomicsCalculation.moc"
