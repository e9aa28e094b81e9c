/*
 * Checks the seasonal page, which compares the plants' yields year by year and projects the
 * balance of the current meter period. The Fixture writes feed caches, meter readings, official
 * starts and plant sizes into a fresh home, loads the real stores from them and gives the page a
 * fixed clock, so that yesterday is a known day. Tests then read labels, table cells, marks and
 * chart series, or change a store or the shared chart settings and expect the page to follow.
 * Parts of long pages are built after showing, so those tests poll instead of reading at once.
 */
#include "core/Dates.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "planning/views/SeasonalView.h"
#include "platform/AtomicFile.h"
#include "platform/ChartSettings.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/PageChecks.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "ui/views/ChartTools.h"

#include <QAreaSeries>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>
#include <algorithm>
#include <memory>

namespace {

using Days = QList<std::pair<QDate, double>>;

// Both ends are included, so 1 to 10 January gives ten entries; a last day before the first gives
// an empty list.
Days run(QDate first, QDate last, double kWh)
{
    Days days;
    for (QDate day = first; day <= last; day = day.addDays(1))
        days.append({day, kWh});
    return days;
}

// `newMeter` marks a reading that starts a new count, so its value must not be compared with the
// readings before it.
MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    MeterReading r;
    r.day = day;
    r.value = value;
    r.newMeter = newMeter;
    return r;
}

// The Fixture writes the configuration here before the planning store loads, and the size test
// reads it back from the same place. The path follows the current home, so it is asked for anew on
// each call.
QString planningPath()
{
    return Paths::dataDirectory() + QStringLiteral("/planning.json");
}

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Feed caches of both plants, meter readings and official starts in a fresh
// data folder, the real stores over them, and the page at a fixed moment.
struct Fixture
{
    // Later members are built over earlier ones and destroyed before them, so the view goes before
    // the stores it refers to.
    FeedNetwork network;
    std::unique_ptr<LocalData> data;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
    std::unique_ptr<PlanningStore> planning;
    std::unique_ptr<SeasonalView> view;
    QDateTime now;

    // `today` is the page's current day, at 09:30 in the time zone of Dates; yields are compared
    // up to the day before it. `starts` are the official readings that open a billing period, kept
    // apart from the ordinary `readings`.
    Fixture(const QDate& today, const Days& house, const Days& studio,
            const QList<MeterReading>& readings = {}, const QList<MeterReading>& starts = {},
            std::optional<PlanningConfig> config = std::nullopt)
        : now(QDateTime(today, QTime(9, 30), Dates::timeZone()))
    {
        // The home has to be switched before any path is asked for, since all files below go to
        // paths derived from it.
        TestSupport::useFreshHome();
        QDir().mkpath(Paths::dataDirectory());
        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        // Readings and official starts have the same format but separate files, one for the meter
        // store and one for the billing store.
        MeterRepository(MeterStore::defaultFilePath()).save(readings);
        MeterRepository(BillingStore::defaultFilePath()).save(starts);
        const QString root = Paths::dataDirectory() + QStringLiteral("/feeds");
        QDir().mkpath(root);
        data = std::make_unique<LocalData>(root, network);
        for (Source source : Source::allCases()) {
            QByteArray bytes = "{}";
            // An empty house list still writes an empty `daily` object, whereas an empty studio
            // list leaves the bare `{}`. A house day is an object with `total`, a studio day a
            // plain number.
            if (source == Source::house) {
                QJsonObject daily;
                for (const auto& [day, kWh] : house)
                    daily.insert(Dates::key(day), QJsonObject{{"total", kWh}});
                bytes = QJsonDocument(QJsonObject{{"daily", daily}}).toJson();
            } else if (source == Source::studio && !studio.isEmpty()) {
                QJsonObject daily;
                for (const auto& [day, kWh] : studio)
                    daily.insert(Dates::key(day), kWh);
                bytes = QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", daily}}}}).toJson();
            }
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        feeds = std::make_unique<FeedStore>(*data);
        TestSupport::wait(feeds->loadCachedRows());
        meter = std::make_unique<MeterStore>();
        billing = std::make_unique<BillingStore>();
        PlanningConfig planningConfig = config.value_or(PlanningConfig());
        // A configuration handed in is stored as it is; the default one is given the household's
        // plant sizes first, because without them no yield per kWp could be expected.
        if (!config)
            planningConfig.applyConfirmedPlantRatings();
        AtomicFile::write(planningPath(), planningConfig.encoded());
        planning = std::make_unique<PlanningStore>();
        TestSupport::wait(planning->load());
        // Chart settings are shared by all charts and not part of this Fixture, so a choice made
        // by an earlier test could still apply. The reset comes before the view reads them.
        ChartSettings::reset();
        // The clock reads `now` through `this`, so the Fixture must stay at the address where it
        // was built; a moved or copied one would keep a view that points to the old object.
        view = std::make_unique<SeasonalView>(*feeds, *meter, *billing, *planning, nullptr,
                                              [this] { return now.toUTC(); });
        view->resize(900, 1800);
    }

    // A missing label gives a marker with its name, so a comparison fails with a readable text
    // instead of a null pointer.
    QString text(const QString& name) const
    {
        auto* label = view->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<missing %1>").arg(name);
    }
    // A yield cell's two lines.
    QString cell(const QString& name) const
    {
        // Both lines are joined with a bar so that one comparison covers the value and its day
        // count. A cell that exists must contain both labels.
        QWidget* widget = view->findChild<QWidget*>(name);
        if (!widget)
            return QStringLiteral("<missing %1>").arg(name);
        return widget->findChild<QLabel*>(QStringLiteral("value"))->text() + QStringLiteral(" | ") +
               widget->findChild<QLabel*>(QStringLiteral("days"))->text();
    }
    // A null name matches every label below the parent, which lets a test count them all. The
    // parent itself must exist.
    QList<QLabel*> labels(const QString& parent, const QString& name) const
    {
        return view->findChild<QWidget*>(parent)->findChildren<QLabel*>(name);
    }
};

void screenshot(QWidget& widget, const QString& name)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // The widget is shown and the pending events are handled first, so that the layout is done
    // before the picture is taken.
    widget.show();
    QCoreApplication::processEvents();
    QVERIFY(widget.grab().save(folder + QLatin1Char('/') + name));
}

// Three years to 10 January: 2026 with a partial studio plant, 2025 complete,
// 2024 without any studio value.
Fixture threeYears(std::optional<PlanningConfig> config = std::nullopt)
{
    // In the window of ten days the house reaches 30, 20 and 40 kWh for 2024, 2025 and 2026.
    Days house = run(QDate(2024, 1, 1), QDate(2024, 1, 10), 3) +
                 run(QDate(2025, 1, 1), QDate(2025, 1, 10), 2) +
                 run(QDate(2026, 1, 1), QDate(2026, 1, 10), 4);
    // The studio has 10 × 1 = 10 kWh in 2025 and 5 × 0.5 = 2.5 kWh in 2026, with days missing at
    // both ends of the window.
    Days studio =
        run(QDate(2025, 1, 1), QDate(2025, 1, 10), 1) + run(QDate(2026, 1, 3), QDate(2026, 1, 7), 0.5);
    // Returning the unnamed object builds it directly in the caller's variable, which keeps the
    // `this` held by the view's clock valid. Do not turn it into a named local first.
    return Fixture(QDate(2026, 1, 11), house, studio, {}, {}, config);
}

} // namespace

class SeasonalViewTest : public QObject
{
    Q_OBJECT

private slots:
    void signedNumbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("plus") << 12.5 << "+12,50";
        QTest::newRow("minus") << -1234.5 << "-1.234,50";
        QTest::newRow("zero") << 0.0 << "0,00";
        // Printed as it stands, −0.0 would carry a minus sign although it equals zero.
        QTest::newRow("negative zero") << -0.0 << "0,00";
    }
    void signedNumbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(SeasonalView::signedNumber(value), text);
    }

    void onTheFirstOfJanuaryNothingIsCompared()
    {
        // 2025 is complete, yet on 1 January the window up to yesterday holds no day of the new
        // year. So no year has anything to compare, and the counts read 0/0 rather than 0/365.
        Fixture f(QDate(2026, 1, 1), run(QDate(2025, 1, 1), QDate(2025, 12, 31), 2), {});
        QCOMPARE(f.text("comparisonWindow"),
                 QStringLiteral("Das neue Kalenderjahr hat noch keinen abgeschlossenen "
                                "Tag. Der Vergleich beginnt ab morgen."));
        QVERIFY(f.view->marks().isEmpty());
        QCOMPARE(f.cell("yieldHouse.2025"), QStringLiteral("— · keine Messdaten | 0/0 Tage erfasst"));
        QCOMPARE(f.cell("yieldStudio.2025"), QStringLiteral("— · keine Messdaten | 0/0 Tage erfasst"));
        QCOMPARE(f.text("yieldSum.2025"), QStringLiteral("— · unvollständig"));
    }

    void yearsAreComparedUpToYesterday()
    {
        Fixture f = threeYears();
        QCOMPARE(f.text("comparisonWindow"),
                 QStringLiteral("Jeweils 1. Januar bis 10. Januar · gemessene Erzeugung, "
                                "kein hochgerechneter Jahresertrag."));
        QCOMPARE(f.view->tools()->subtitle(),
                 QStringLiteral("Jeweils Jahresbeginn bis 10. Jan. · Haus grün, Atelier "
                                "hellgrün · blass = unvollständig"));
        using Mark = SeasonalView::Mark;
        // A mark holds the year, whether it is the house, the kWh and whether all days are there.
        // 2024 has no studio mark at all: a plant without data is left out rather than drawn at
        // zero.
        const QList<Mark> expected{{2026, true, 40, true},
                                   {2026, false, 2.5, false},
                                   {2025, true, 20, true},
                                   {2025, false, 10, true},
                                   {2024, true, 30, true}};
        QCOMPARE(f.view->marks(), expected);

        QCOMPARE(f.cell("yieldHouse.2026"), QStringLiteral("40,00 kWh | 10/10 Tage · vollständig"));
        QCOMPARE(f.cell("yieldStudio.2026"), QStringLiteral("2,50 kWh | 5/10 Tage · Teilwert"));
        QCOMPARE(f.cell("yieldStudio.2024"), QStringLiteral("— · keine Messdaten | 0/10 Tage erfasst"));
        // The sum needs both plants complete.
        QCOMPARE(f.text("yieldSum.2026"), QStringLiteral("— · unvollständig"));
        // 20 + 10 = 30 kWh. For 2026 the known 42.5 kWh are withheld, since a partial sum would
        // look like a bad year beside it.
        QCOMPARE(f.text("yieldSum.2025"), QStringLiteral("30,00 kWh"));
        QCOMPARE(f.text("yieldSum.2024"), QStringLiteral("— · unvollständig"));
        QCOMPARE(f.text("yieldYear.2026"), QStringLiteral("2026"));

        // The kWp of the household: 9.2 and 1.8.
        QCOMPARE(f.text("perKWp"),
                 QStringLiteral("2026: Haus 4,35 · Atelier 1,39 kWh/kWp · nur bekannte Teilwerte\n"
                                "2025: Haus 2,17 · Atelier 5,56 kWh/kWp\n"
                                "2024: Haus 3,26 · Atelier — kWh/kWp · nur bekannte Teilwerte"));
    }

    void paleMarksAndBarsFollowTheSettings()
    {
        Fixture f = threeYears();
        QChart* chart = f.view->chart()->chart();
        QVERIFY(!f.view->drawsBars());
        // Lines: the partial studio year is a pale point.
        int pale = 0;
        for (QAbstractSeries* series : chart->series()) {
            QVERIFY(series->type() == QAbstractSeries::SeriesTypeLine ||
                    series->type() == QAbstractSeries::SeriesTypeScatter);
            // The cast gives null for a line series, which ends the condition there; what counts
            // as pale is an opacity below one half.
            if (auto* point = qobject_cast<QScatterSeries*>(series); point && point->color().alphaF() < 0.5) {
                ++pale;
                QCOMPARE(point->points().constFirst().y(), 2.5);
            }
        }
        QCOMPARE(pale, 1);

        // A change in any chart's tools turns this chart into stacked bars.
        ChartSettings::setPresentation(ChartSettings::bars);
        QVERIFY(f.view->drawsBars());
        // One area for each of the five marks.
        QCOMPARE(chart->series().size(), 5);
        bool stacked = false;
        for (QAbstractSeries* series : chart->series()) {
            auto* bar = qobject_cast<QAreaSeries*>(series);
            QVERIFY(bar);
            // The 2026 studio bar stands on the house bar of its year, pale.
            if (bar->upperSeries()->points().constFirst().y() == 40 &&
                bar->name() == QStringLiteral("Atelier")) {
                stacked = true;
                QCOMPARE(bar->upperSeries()->points()[1].y(), 42.5);
                QVERIFY(bar->color().alphaF() < 0.5);
            }
        }
        QVERIFY(stacked);
        // This text is not the value that stands for bars, so the chart goes back to drawing
        // without them instead of keeping the last choice.
        ChartSettings::setPresentation(QStringLiteral("Säulen"));
        QVERIFY(!f.view->drawsBars());
    }

    void ratiosNeedANamedArrayWithSize()
    {
        Fixture f = threeYears();
        // Names other than the plants' exact ones only live in memory.
        PlanningConfig config = f.planning->config();
        // Renaming the house array leaves the house without a match, so its ratio becomes a dash,
        // while the studio's new size gives 10 / 2 = 5.00.
        for (SolarArray& array : config.arrays) {
            if (array.id == QStringLiteral("Haus"))
                array.id = QStringLiteral("Haus 2");
            else
                array.kWp = 2;
        }
        f.planning->setConfig(config);
        QCOMPARE(f.text("perKWp").split('\n').value(1),
                 QStringLiteral("2025: Haus — · Atelier 5,00 kWh/kWp"));
        // A size of 0 gives no ratio either.
        for (SolarArray& array : config.arrays)
            if (array.id == QStringLiteral("Atelier"))
                array.kWp = 0;
        f.planning->setConfig(config);
        QCOMPARE(f.text("perKWp").split('\n').value(1), QStringLiteral("2025: Haus — · Atelier — kWh/kWp"));
    }

    void plantSizesAreEditedAndSaved()
    {
        Fixture f = threeYears();
        auto* studio = f.view->findChild<QWidget*>(QStringLiteral("plantRatings.Atelier"));
        QVERIFY(studio);
        auto* kWp = studio->findChild<QLineEdit*>(QStringLiteral("ratingKWp"));
        // Selecting the old text first makes the typed number replace it instead of being added to
        // it. The decimal sign is a comma.
        kWp->selectAll();
        QTest::keyClicks(kWp, QStringLiteral("2,5"));
        // The ratio follows the typing, before anything is saved: 10 / 2.5 = 4.00.
        QCOMPARE(f.text("perKWp").split('\n').value(1),
                 QStringLiteral("2025: Haus 2,17 · Atelier 4,00 kWh/kWp"));
        f.view->findChild<QPushButton*>(QStringLiteral("savePlantSizes"))->click();
        // Saving finishes later than the click, so the file is read once the store reports
        // success; reading at once could find the old sizes.
        QTRY_COMPARE_WITH_TIMEOUT(f.planning->message(), QStringLiteral("Planung gespeichert."), 10000);
        const PlanningConfig stored = PlanningConfig::read(readFile(planningPath()));
        for (const SolarArray& array : stored.arrays)
            if (array.id == QStringLiteral("Atelier"))
                QCOMPARE(array.kWp, 2.5);
    }

    void withoutAnOfficialStartOnlyTheHintShows()
    {
        Fixture f = threeYears();
        // Counting all labels proves that the hint stands alone, with no balance or scenario text
        // beside it.
        QCOMPARE(f.labels("balancePeriod", QString()).size(), 1);
        QCOMPARE(f.text("noPeriod"),
                 QStringLiteral("Zuerst unter Ablesezeiträume eine offizielle Startablesung "
                                "festlegen."));
        QVERIFY(f.view->findChild<QLabel*>(QStringLiteral("balanceSigns")));
        QVERIFY(f.view->findChild<QWidget*>(QStringLiteral("methodDisclosure")));
    }

    void aMeterChangeStopsTheProjection()
    {
        // The meter restarts at 5 in June, so 100 − 1000 = −900 would be no real balance. The
        // reading of December 2024 would allow an estimate from that year; its absence below
        // therefore comes from the meter change.
        const QList<MeterReading> readings{reading("2024-12-20", 880), reading("2025-01-01", 1000),
                                           reading("2025-06-01", 5, true), reading("2025-12-20", 100)};
        Fixture f(QDate(2025, 12, 21), {}, {}, readings, {reading("2025-01-01", 1000)});
        QVERIFY(f.text("periodDays")
                    .startsWith(QStringLiteral("Beginn des Ablesezeitraums: 2025-01-01 · letzter "
                                               "Zählerstand: ")));
        QCOMPARE(f.text("nextReading"),
                 QStringLiteral("Angenommene nächste Jahresablesung: 2026-01-01 (ein Jahr nach Beginn)"));
        QCOMPARE(f.text("meterChanged"),
                 QStringLiteral("Zählerwechsel im Zeitraum: keine vergleichbare Saldo-Prognose möglich."));
        QVERIFY(!f.view->findChild<QLabel*>(QStringLiteral("saldo")));
        QVERIFY(!f.view->findChild<QWidget*>(QStringLiteral("scenario.2024")));
    }

    void anEstimateOfZeroHasNoSign()
    {
        // December 2024 moved the meter by 10 kWh a day; the period has gone back by 120.
        const QList<MeterReading> readings{reading("2023-06-01", 100), reading("2024-12-20", 880),
                                           reading("2025-01-01", 1000), reading("2025-12-20", 880)};
        Fixture f(QDate(2025, 12, 21), {}, {}, readings, {reading("2025-01-01", 1000)});
        QCOMPARE(f.text("saldo"), QStringLiteral("Bisheriger Saldo: -120,00 kWh"));
        QWidget* zero = f.view->findChild<QWidget*>(QStringLiteral("scenario.2024"));
        QVERIFY(zero);
        QCOMPARE(zero->findChild<QLabel*>(QStringLiteral("scenarioTitle"))->text(),
                 QStringLiteral("Wenn die Restmonate wie im Vergleichsverlauf ab 2024 verlaufen …"));
        QCOMPARE(zero->findChild<QLabel*>(QStringLiteral("scenarioEnd"))->text(),
                 QStringLiteral("… endet der Ablesezeitraum bei 0,00 kWh: genau auf dem Startstand."));
        QCOMPARE(zero->findChild<QLabel*>(QStringLiteral("scenarioCaption"))->text(),
                 QStringLiteral("Historischer Restbeitrag: +120,00 kWh · Datenabdeckung 100,00 %"));
        // December 2023 lies between the readings of June 2023 and December 2024. That long
        // interval does not count as coverage, so the year is listed with a reason instead of an
        // estimate.
        QWidget* uncovered = f.view->findChild<QWidget*>(QStringLiteral("scenario.2023"));
        QVERIFY(uncovered);
        QCOMPARE(uncovered->findChild<QLabel*>(QStringLiteral("scenarioEnd"))->text(),
                 QStringLiteral("Nicht berechenbar: nur 0,00 % historische Datenabdeckung; mindestens 90 % "
                                "erforderlich."));
        // One usable scenario makes both ends of the range the same, and neither zero has a sign.
        QCOMPARE(f.text("scenarioRange"),
                 QStringLiteral("Spannweite dieser Vergleichsszenarien: 0,00 bis 0,00 kWh"));
        // Newest pattern year first.
        const QList<QWidget*> blocks = f.view->findChild<QWidget*>(QStringLiteral("balancePeriod"))
                                           ->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        QStringList order;
        for (QWidget* block : blocks)
            if (block->objectName().startsWith(QStringLiteral("scenario.")))
                order << block->objectName();
        QCOMPARE(order, (QStringList{"scenario.2024", "scenario.2023"}));
    }

    // The range line stands last, under the scenarios it sums up, and a
    // reader meets it there as well: after every block, those built a few
    // at a time after the page shows included.
    void theRangeIsReadAfterTheScenarios_data()
    {
        QTest::addColumn<int>("years");
        QTest::newRow("a few") << 2;
        QTest::newRow("many") << 15;
    }
    void theRangeIsReadAfterTheScenarios()
    {
        QFETCH(int, years);
        // A reading a week, so that every earlier year gives an estimate.
        const QDate start(2025, 1, 1);
        QList<MeterReading> readings;
        // Going back by whole weeks makes the steps land exactly on 1 January 2025, which the
        // search below relies on. 53 weeks are 371 days, more than a year, so the readings reach
        // back at least `years` years.
        for (QDate day = start.addDays(-7 * 53 * years); day <= QDate(2025, 12, 20); day = day.addDays(7))
            readings.append(reading(Dates::key(day), 20000 + start.daysTo(day) + day.dayOfYear() % 7));
        const MeterReading official =
            *std::find_if(readings.cbegin(), readings.cend(),
                          [&](const MeterReading& r) { return r.day == Dates::key(start); });
        Fixture f(QDate(2025, 12, 21), {}, {}, readings, {official});
        f.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.view.get()));
        const auto blocks = [&f] {
            return f.view->findChildren<QWidget*>(QRegularExpression(QStringLiteral("^scenario\\.\\d+$")));
        };
        // The expected number comes from the calculation itself; the check after it makes sure
        // that the row really produces as many scenarios as it is meant to.
        const qsizetype scenarios = PlanningMath::seasonal(official, readings.constLast(), readings).size();
        QVERIFY(scenarios >= years);
        // Blocks are still being added after the page shows, so the order is checked once the
        // range and all of them exist. Earlier, a late block after the range would go unnoticed.
        QTRY_VERIFY(f.view->findChild<QLabel*>(QStringLiteral("scenarioRange")) &&
                    blocks().size() == scenarios);
        QWidget* period = f.view->findChild<QWidget*>(QStringLiteral("balancePeriod"));
        // Where a reader meets a widget: its turn among the period's children.
        const auto turn = [period](QWidget* widget) {
            // A block may sit inside another container, so the climb stops at the direct child of
            // the period. The widget must lie below the period, or the climb would run past the
            // top window.
            while (widget->parentWidget() != period)
                widget = widget->parentWidget();
            return period->children().indexOf(widget);
        };
        QWidget* range = f.view->findChild<QLabel*>(QStringLiteral("scenarioRange"));
        for (QWidget* block : blocks())
            QVERIFY2(turn(block) < turn(range), qPrintable(block->objectName()));
        QTRY_COMPARE(PageChecks::readingOrder(f.view.get()), QStringList());
    }

    void withoutAnyEstimateThereIsNoRange()
    {
        // Without a reading in December 2024 no earlier year covers the days that remain. The 2023
        // block still appears, but with no estimate there is nothing to span.
        const QList<MeterReading> readings{reading("2023-06-01", 100), reading("2025-01-01", 1000),
                                           reading("2025-12-20", 1100)};
        Fixture f(QDate(2025, 12, 21), {}, {}, readings, {reading("2025-01-01", 1000)});
        QCOMPARE(f.text("saldo"), QStringLiteral("Bisheriger Saldo: +100,00 kWh"));
        QVERIFY(f.view->findChild<QWidget*>(QStringLiteral("scenario.2023")));
        QVERIFY(!f.view->findChild<QLabel*>(QStringLiteral("scenarioRange")));
    }

    void newReadingsAppearAtOnce()
    {
        // The one reading is the official start itself, so the balance is zero and unsigned. The
        // later one then gives 1050 − 1000 = +50 kWh with no refresh called by the test.
        Fixture f(QDate(2025, 12, 21), {}, {}, {reading("2025-01-01", 1000)}, {reading("2025-01-01", 1000)});
        QCOMPARE(f.text("saldo"), QStringLiteral("Bisheriger Saldo: 0,00 kWh"));
        MeterReading added = reading("2025-12-20", 1050);
        TestSupport::wait(f.meter->save(added, std::nullopt));
        QCOMPARE(f.text("saldo"), QStringLiteral("Bisheriger Saldo: +50,00 kWh"));
    }

    void aLongHistoryFillsInAsOneTable()
    {
        // Forty-one complete house years: more than the page builds at once.
        Days house;
        // The daily value changes between 1, 2 and 3 kWh so that neighbouring years differ; 1986
        // is divisible by 3 and gets 1 kWh, so 10 kWh in all.
        for (int year = 1986; year <= 2026; ++year)
            house += run(QDate(year, 1, 1), QDate(year, 1, 10), 1 + year % 3);
        Fixture f(QDate(2026, 1, 11), house, {});
        f.view->show();
        // A refresh while rows are still to come starts the table afresh.
        f.view->refresh();
        const auto years = [&f] {
            return f.view->findChildren<QLabel*>(QRegularExpression(QStringLiteral("^yieldYear\\.")));
        };
        // Waiting for both the oldest and the newest year works whichever end the table is filled
        // from.
        QTRY_VERIFY(f.view->findChild<QLabel*>(QStringLiteral("yieldYear.1986")) &&
                    f.view->findChild<QLabel*>(QStringLiteral("yieldYear.2026")));
        // Exactly 41 labels: rows left over from the filling that the refresh interrupted would
        // raise the count.
        QCOMPARE(years().size(), 41);
        QCOMPARE(f.cell("yieldHouse.1986"), QStringLiteral("10,00 kWh | 10/10 Tage · vollständig"));
        QCOMPARE(f.text("yieldSum.1986"), QStringLiteral("— · unvollständig"));

        // Every row in its year's order, every cell under its header.
        QTRY_VERIFY(f.view->findChild<QWidget*>(QStringLiteral("yieldHouse.1986"))->isVisible());
        QCoreApplication::processEvents();
        // Positions are mapped to the page, as cells and headers need not share a parent.
        const auto left = [&f](const QString& name) {
            QWidget* widget = f.view->findChild<QWidget*>(name);
            return widget->mapTo(f.view.get(), QPoint()).x();
        };
        const auto top = [&f](const QString& name) {
            QWidget* widget = f.view->findChild<QWidget*>(name);
            return widget->mapTo(f.view.get(), QPoint()).y();
        };
        // Either direction is accepted, but it is taken from the two ends, and then each pair of
        // neighbouring years has to follow it.
        const bool newestFirst = top("yieldYear.2026") < top("yieldYear.1986");
        for (int year = 1986; year <= 2026; ++year) {
            const QString y = QString::number(year);
            QCOMPARE(left("yieldYear." + y), left("yieldHeader.0"));
            QCOMPARE(left("yieldHouse." + y), left("yieldHeader.1"));
            QCOMPARE(left("yieldStudio." + y), left("yieldHeader.2"));
            QCOMPARE(left("yieldSum." + y), left("yieldHeader.3"));
            QVERIFY(top("yieldYear." + y) > top("yieldHeader.0"));
            if (year > 1986) {
                const int step = top("yieldYear." + y) - top("yieldYear." + QString::number(year - 1));
                QVERIFY2(newestFirst ? step < 0 : step > 0, qPrintable(y));
            }
        }

        // One line and one kind of point: a handful of series, not one per year.
        QList<QAbstractSeries*> series = f.view->chart()->chart()->series();
        // The studio has no data, so the house's line and its points are all there is; a complete
        // year needs no pale series.
        QCOMPARE(series.size(), 2);
        auto* line = qobject_cast<QLineSeries*>(series.constFirst());
        QVERIFY(line);
        QCOMPARE(line->count(), 41);
        QCOMPARE(f.view->marks().size(), 41);
    }

    void screenshots()
    {
        const QList<MeterReading> readings{reading("2023-06-01", 100), reading("2024-12-20", 880),
                                           reading("2025-01-01", 1000), reading("2025-12-20", 880)};
        Days house = run(QDate(2023, 1, 1), QDate(2023, 12, 20), 20) +
                     run(QDate(2024, 1, 1), QDate(2024, 12, 20), 22) +
                     run(QDate(2025, 1, 1), QDate(2025, 12, 20), 21);
        // The studio starts in March 2024, so the pictures show a missing year, a partial one and
        // a complete one side by side.
        Days studio =
            run(QDate(2024, 3, 1), QDate(2024, 12, 20), 4) + run(QDate(2025, 1, 1), QDate(2025, 12, 20), 4.5);
        Fixture f(QDate(2025, 12, 21), house, studio, readings, {reading("2025-01-01", 1000)});
        // The plant sizes are folded out first so that the pictures include them.
        for (QToolButton* open : f.view->findChildren<QToolButton*>(QStringLiteral("ratingsDisclosure")))
            open->click();
        screenshot(*f.view, QStringLiteral("planning-seasonal-lines.png"));
        ChartSettings::setPresentation(ChartSettings::bars);
        screenshot(*f.view, QStringLiteral("planning-seasonal-bars.png"));
        // The shared settings outlive this view, so they are put back for whatever chart comes
        // next.
        ChartSettings::reset();
    }
};

ENLUMO_TEST(SeasonalViewTest)
#include "tst_SeasonalView.moc"
