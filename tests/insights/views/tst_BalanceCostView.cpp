/*
 * Checks what the balance page shows for billing periods: the kWh tiles, the notices, the period
 * rows with their costs, and the commissioning date that can be typed in. A test adjusts a Setup;
 * Fixture writes it to a fresh home, loads the stores from there and, on show(), builds the page
 * over them. Helpers then read the page back by object name as plain strings. The default numbers
 * are round enough to work out by hand: 6 kWh of PV and 10 kWh drawn a day, at 0.40 € per kWh.
 */
#include "core/Dates.h"
#include "dashboard/views/SupplyCostCard.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "insights/InsightsStore.h"
#include "insights/views/BalanceCostView.h"
#include "meter/BillingMath.h"
#include "meter/BillingStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/PlanningStore.h"
#include "supply/SupplyDisk.h"
#include "supply/SupplyFixtures.h"
#include "supply/SupplyStore.h"
#include "support/Await.h"
#include "support/FeedCaches.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"
#include "support/WidgetTexts.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QTest>

using SupplyFixtures::part;
using SupplyFixtures::reading;

namespace {

const QDate newestStart(2025, 7, 1);
// Lies 96 days after newestStart (31 + 31 + 30 + 4). The balance runs to this day, while the
// expected costs stop at 1 October, after 92 days.
const QDate newestLatest(2025, 10, 5);

// The official starts of January and July 2025, readings on both and every
// day since July: 10 kWh a day drawn, unless a slope is given.
QList<MeterReading> dailyReadings(double slope = 10)
{
    // The counter goes from 4000 to 5000 between the two starts, so the older period has 1000 kWh
    // without any reading in between.
    QList<MeterReading> readings{reading("2025-01-01", 4000)};
    // Both ends are included, which gives 97 readings for 96 days. With the default slope the last
    // one is 5000 + 10 * 96 = 5960.
    for (QDate day = newestStart; day <= newestLatest; day = day.addDays(1))
        readings.append(reading(Dates::key(day), 5000 + slope * double(newestStart.daysTo(day))));
    return readings;
}

// The July start was confirmed on this machine, so it can be taken back.
QList<MeterReading> starts()
{
    MeterReading july = reading("2025-07-01", 5000);
    july.note = BillingMath::confirmedNote();
    return {reading("2025-01-01", 4000), july};
}

// One contract for the whole of 2025 with two parts charged by the kWh, 0.3 and 0.1. Together they
// make 0.40 € per kWh, the factor behind the costs expected below: 1000 kWh cost 400 €.
SupplyConfig supplyConfig()
{
    SupplyConfig config;
    config.weights.clear();
    // Equal weights that add up to 1, under month keys padded to two digits, such as "2025-03".
    for (int m = 1; m <= 12; ++m)
        config.weights.insert(QStringLiteral("2025-%1").arg(m, 2, 10, QLatin1Char('0')), 1.0 / 12);
    SupplyComponent grid = part("grid", SupplyKind::kWh, 0.1, "2025-01-01", "2026-01-01");
    grid.category = SupplyCategory::network;
    config.contracts = {
        SupplyFixtures::contract("2025-01-01", "2026-01-01", true,
                                 {part("energy", SupplyKind::kWh, 0.3, "2025-01-01", "2026-01-01"), grid})};
    return config;
}

// What is on disk before the stores open. A test changes the fields it cares about and hands the
// rest on with their defaults, so the numbers of the default case stay valid for whatever it left
// alone.
struct Setup
{
    QList<MeterReading> readings = dailyReadings();
    // The leading :: is needed because the member has the same name as the function and would
    // otherwise hide it in its own initializer.
    QList<MeterReading> starts = ::starts();
    // House 5 kWh a day all year, the studio 1 kWh a day from July only.
    QMap<QDate, double> house = TestSupport::everyDay(QDate(2025, 1, 1), newestLatest, 5);
    QMap<QDate, double> studio = TestSupport::everyDay(newestStart, newestLatest, 1);
    QByteArray insightsFile;
};

// The stores with their files, and the page over them. The order of the members matters: home has
// to exist before data is put together from it, and data before the stores that take it. The page
// comes last because it refers to the stores, so that it is destroyed before them.
struct Fixture
{
    QString home = TestSupport::useFreshHome();
    QString data = home + "/data";
    FeedNetwork network;
    std::unique_ptr<LocalData> local;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<BillingStore> billing;
    SupplyStore supply{std::make_unique<SupplyDisk>(data), data + "/no-seeds"};
    PlanningStore planning{data};
    InsightsStore insights{data};
    // The studio plant's day in the PV plant data.
    std::optional<QString> plantDay;
    std::unique_ptr<BalanceCostView> page;

    // Writes the files first and then opens the stores that read them; each load is waited for, so
    // that a test starts from a settled state. With loadInsights false the insights store is left
    // as it is before a load.
    explicit Fixture(const Setup& setup = {}, bool loadInsights = true)
    {
        QDir().mkpath(data);
        MeterRepository(MeterStore::defaultFilePath()).save(setup.readings);
        MeterRepository(BillingStore::defaultFilePath()).save(setup.starts);
        meter = std::make_unique<MeterStore>();
        billing = std::make_unique<BillingStore>();
        TestSupport::writeFeedCaches(data + "/feeds", setup.house, setup.studio);
        local = std::make_unique<LocalData>(data + "/feeds", network);
        feeds = std::make_unique<FeedStore>(*local);
        TestSupport::wait(feeds->loadCachedRows());
        // A fixed day shortly after the last reading, so that results don't depend on the day the
        // test runs.
        supply.setClock([] { return QDateTime(QDate(2025, 10, 15), QTime(10, 0), Qt::UTC); });
        TestSupport::wait(supply.load({}, {}));
        supply.setConfig(supplyConfig());
        TestSupport::wait(planning.load());
        // Without bytes in the setup no settings file is written, and the insights store loads
        // from a folder that has none.
        if (!setup.insightsFile.isEmpty()) {
            QFile file(settingsFile());
            file.open(QIODevice::WriteOnly);
            file.write(setup.insightsFile);
        }
        if (loadInsights)
            TestSupport::wait(insights.load());
    }

    QString settingsFile() const { return data + "/insights.json"; }
    QByteArray settingsBytes() const
    {
        QFile in(settingsFile());
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // Builds a new page and destroys the one before it, so a reference from an earlier call is no
    // longer valid. Setting plantDay before this call lets the page start with it.
    BalanceCostView& show()
    {
        page = std::make_unique<BalanceCostView>(
            BalanceCostView::Stores{*feeds, *meter, *billing, supply, insights},
            [this] {
                // The day stored in the insights settings wins over the one from the plant data.
                // It is looked up at each call, so once the stored day is removed the plant's day
                // counts again.
                return insights.config().studioCommissioned ? insights.config().studioCommissioned : plantDay;
            },
            [this](const BillingPeriodSummary& period, QWidget* parent) {
                return new SupplyCostCard({supply, *meter, planning, *feeds, [] { return std::nullopt; }},
                                          period, true, parent);
            });
        page->resize(900, 1400);
        page->show();
        return *page;
    }

    // A label's text, as long as a screen reader reads the label so too.
    QString text(const QString& name) const
    {
        // Several labels can share a name, for example while others are hidden; the first one
        // visible within the page counts. Visibility is asked relative to the page, so it doesn't
        // depend on the state of the window itself.
        for (QLabel* label : page->findChildren<QLabel*>(name)) {
            if (!label->isVisibleTo(page.get()))
                continue;
            // A mismatch comes back as a text holding both versions. It equals no expected string,
            // so the comparison in the test fails and prints what differs.
            if (spokenName(label) != displayedText(label))
                return QStringLiteral("„%1“, read as „%2“").arg(label->text(), spokenName(label));
            return label->text();
        }
        return QStringLiteral("<nicht sichtbar: ") + name + QLatin1Char('>');
    }
    // False for a hidden widget and also for one that doesn't exist, so a page may either hide a
    // notice or not build it.
    bool visible(const QString& name) const
    {
        QWidget* widget = page->findChild<QWidget*>(name);
        return widget && widget->isVisibleTo(page.get());
    }
    QComboBox* picker() const { return page->findChild<QComboBox*>("balancePeriod"); }
    QStringList pickerItems() const
    {
        QStringList items;
        for (int i = 0; i < picker()->count(); ++i)
            items.append(picker()->itemText(i));
        return items;
    }
    // Acts like a user's choice. QComboBox sends activated only on user interaction, not from
    // setCurrentIndex, so the signal is sent by hand after the index is set.
    void choose(int index) const
    {
        picker()->setCurrentIndex(index);
        emit picker()->activated(index);
    }
    QLineEdit* field() const { return page->findChild<QLineEdit*>("balanceCommissioning"); }
    QPushButton* saveButton() const { return page->findChild<QPushButton*>("balanceSaveDate"); }
    // Each shown period row as its texts joined by "|".
    QStringList rows() const
    {
        // Lets queued updates run first, so that the rows are read in their latest state.
        QCoreApplication::processEvents();
        QStringList result;
        for (QWidget* row : page->findChildren<QWidget*>("balancePeriodRow")) {
            if (!row->isVisibleTo(page.get()))
                continue;
            QStringList cells;
            for (QLabel* label : row->findChildren<QLabel*>())
                cells.append(label->text());
            result.append(cells.join(QLatin1Char('|')));
        }
        return result;
    }
    // PV generation, energy drawn from the grid and house consumption in one string, in that
    // order; consumption is the sum of the other two. Since it goes through text(), a hidden tile
    // shows up in the comparison too.
    QString tiles() const
    {
        return text("balanceGeneration") + " / " + text("balanceDelta") + " / " + text("balanceConsumption");
    }
};

} // namespace

class BalanceCostViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Readings alone make no period. With no billing start the picker is empty, no period is
    // chosen, and the content gives way to the empty state along with the date field.
    void withoutStartsOnlyTheEmptyState()
    {
        Setup setup;
        setup.starts.clear();
        Fixture f(setup);
        f.show();
        QCOMPARE(f.text("balanceTitle"), QString("Hausbilanz & Kosten"));
        QCOMPARE(f.picker()->count(), 0);
        QVERIFY(f.visible("balanceEmpty"));
        QVERIFY(!f.visible("balanceContent"));
        QVERIFY(!f.field()->isVisibleTo(f.page.get()));
        QVERIFY(!f.visible("balanceMessage"));
        QVERIFY(f.page->chosenPeriod().isEmpty());
    }

    // Goes through the default setup: first the open period that is selected on opening, then the
    // closed one before it.
    void showsTheNewestPeriodAndEveryRow()
    {
        Fixture f;
        f.show();
        QVERIFY(!f.visible("balanceEmpty"));
        QCOMPARE(f.pickerItems(), (QStringList{"2025-07-01 – offen", "2025-01-01 – 2025-07-01"}));
        QCOMPARE(f.picker()->currentIndex(), 0);
        QCOMPARE(f.text("balanceHeadline"), QString("Bilanz bis zur letzten Ablesung: 2025-10-05"));
        // 96 days of 6 kWh PV and 10 kWh drawn; a decimal point, not a comma.
        QCOMPARE(f.tiles(), QString("576.00 kWh / 960.00 kWh / 1536.00 kWh"));
        QVERIFY(!f.visible("balanceMissing"));
        QVERIFY(!f.visible("balanceNegative"));
        // Neither a stored day nor a plant day is set here, so the page asks for one.
        QCOMPARE(
            f.text("balanceCommissioningNote"),
            QString(
                "Inbetriebnahme fehlt: Datum hier bestätigen oder die Angaben unter PV-Wirtschaftlichkeit "
                "prüfen. Nur davor dürfen fehlende Atelierwerte als 0 gelten."));
        auto* card = f.page->findChild<SupplyCostCard*>();
        QVERIFY(card && card->detailed());
        QCOMPARE(card->period().id(), QString("2025-07-01"));
        // Energy and cost cover different spans in the open period: 960 kWh are the 96 days to the
        // last reading, while 368 € are the 92 days before 1 October, 920 kWh * 0.40. In the
        // closed period both end on 1 July.
        QCOMPARE(f.rows(),
                 (QStringList{"2025-07-01|bis 2025-10-05|960.00 kWh|368.00 € · bis vor 2025-10-01",
                              "2025-01-01|bis 2025-07-01|1000.00 kWh|400.00 € · bis vor 2025-07-01"}));

        // The older period: the studio has no values before July.
        f.choose(1);
        QCOMPARE(f.page->chosenPeriod(), QString("2025-01-01"));
        QCOMPARE(f.text("balanceHeadline"), QString("Bilanz bis zur letzten Ablesung: 2025-07-01"));
        QCOMPARE(f.tiles(), QString("— / 1000.00 kWh / —"));
        QCOMPARE(f.text("balanceMissing"),
                 QString("181 Tage ohne vollständige PV-Daten: Hausverbrauch bleibt unbekannt."));
        // Searches by type alone and takes the first hit, so this also expects the card of the
        // period chosen before to be gone from the page.
        QCOMPARE(f.page->findChild<SupplyCostCard*>()->period().id(), QString("2025-01-01"));
        saveScreenshot(f);
    }

    void followsTheSupplyLoad()
    {
        // Opened before the supply store has loaded, the page and its card
        // take the costs up once the load ends.
        Fixture f;
        // Puts the config on disk, where the second store finds it in its own load. Until then
        // that store has nothing to price with, and the rows show a dash for the cost.
        TestSupport::wait(f.supply.save());
        SupplyStore later(std::make_unique<SupplyDisk>(f.data), f.data + "/no-seeds");
        later.setClock([] { return QDateTime(QDate(2025, 10, 15), QTime(10, 0), Qt::UTC); });
        // Replaces the fixture's usual page by one that uses the second store, for the rows as
        // well as for the card.
        f.page = std::make_unique<BalanceCostView>(
            BalanceCostView::Stores{*f.feeds, *f.meter, *f.billing, later, f.insights},
            [] { return std::nullopt; },
            [&](const BillingPeriodSummary& period, QWidget* parent) {
                return new SupplyCostCard(
                    {later, *f.meter, f.planning, *f.feeds, [] { return std::nullopt; }}, period, true,
                    parent);
            });
        f.page->resize(900, 1400);
        f.page->show();
        QCOMPARE(f.rows(), (QStringList{"2025-07-01|bis 2025-10-05|960.00 kWh|—",
                                        "2025-01-01|bis 2025-07-01|1000.00 kWh|—"}));
        TestSupport::wait(later.load({}, {}));
        QTRY_COMPARE(f.rows(),
                     (QStringList{"2025-07-01|bis 2025-10-05|960.00 kWh|368.00 € · bis vor 2025-10-01",
                                  "2025-01-01|bis 2025-07-01|1000.00 kWh|400.00 € · bis vor 2025-07-01"}));
        // The card writes the amount with a decimal comma, the rows above with a point.
        QTRY_COMPARE(f.text("supplyCostTitle"), QString("Kosten: 368,00 €"));
        // The page refers to later, a local that is destroyed before f. Without this the page
        // would outlive the store it uses.
        f.page.reset();
    }

    void aRemovedPeriodAndReentryFallBackToTheNewest()
    {
        Fixture f;
        // With no stored day the field is filled from the plant data, and it goes back to this
        // after the page was left.
        f.plantDay = "2023-05-01";
        f.show();
        QCOMPARE(f.field()->text(), QString("2023-05-01"));
        f.choose(1);
        f.field()->setText("2024-01-01");
        // Leaving and coming back starts over.
        f.page->hide();
        f.page->show();
        QCOMPARE(f.page->chosenPeriod(), QString("2025-07-01"));
        QCOMPARE(f.field()->text(), QString("2023-05-01"));

        // The chosen newest start is taken back: the remaining period shows, now open.
        TestSupport::wait(f.billing->removeLatest());
        QCoreApplication::processEvents();
        QCOMPARE(f.pickerItems(), QStringList{"2025-01-01 – offen"});
        QCOMPARE(f.page->chosenPeriod(), QString("2025-01-01"));
        QCOMPARE(f.text("balanceHeadline"), QString("Bilanz bis zur letzten Ablesung: 2025-10-05"));
        // The January period now takes in everything up to the last reading: 5960 - 4000 = 1960
        // kWh. Its cost again stops before October: 1000 + 92 * 10 = 1920 kWh, times 0.40 is 768
        // €.
        QCOMPARE(f.rows(),
                 QStringList{"2025-01-01|bis 2025-10-05|1960.00 kWh|768.00 € · bis vor 2025-10-01"});
    }

    // The start is also the last reading, so the period has no length yet. The energy drawn is a
    // known 0, PV and consumption stay unknown, and neither notice appears, as there is no day
    // that could be missing.
    void aPeriodWithOnlyItsStart()
    {
        Setup setup;
        setup.starts = {reading("2025-07-01", 5000)};
        setup.readings = {reading("2025-07-01", 5000)};
        Fixture f(setup);
        f.show();
        QCOMPARE(f.pickerItems(), QStringList{"2025-07-01 – offen"});
        QCOMPARE(f.text("balanceHeadline"), QString("Bilanz bis zur letzten Ablesung: 2025-07-01"));
        QCOMPARE(f.tiles(), QString("— / 0.00 kWh / —"));
        QVERIFY(!f.visible("balanceMissing"));
        QVERIFY(!f.visible("balanceNegative"));
        QCOMPARE(f.rows(), QStringList{"2025-07-01|bis 2025-07-01|0.00 kWh|—"});
    }

    void missingDaysAndNegativeBalance_data()
    {
        QTest::addColumn<double>("slope");
        QTest::addColumn<bool>("studioGap");
        QTest::addColumn<QString>("tiles");
        QTest::addColumn<QString>("missing");
        QTest::addColumn<bool>("negative");
        QTest::newRow("all there") << 10.0 << false << "576.00 kWh / 960.00 kWh / 1536.00 kWh" << QString()
                                   << false;
        // Two gaps are enough to make the PV sum unknown, and consumption with it. The energy
        // drawn comes from the meter readings and keeps its 96 * 10 = 960 kWh.
        QTest::newRow("two studio days missing")
            << 10.0 << true << "— / 960.00 kWh / —"
            << "2 Tage ohne vollständige PV-Daten: Hausverbrauch bleibt unbekannt." << false;
        // A falling counter stands for more fed in than drawn. At -6 a day it cancels the 6 kWh of
        // PV exactly, and 0 is not yet negative; at -7 the sum is 576 - 672 = -96 and the notice
        // appears.
        QTest::newRow("exactly 0") << -6.0 << false << "576.00 kWh / -576.00 kWh / 0.00 kWh" << QString()
                                   << false;
        QTest::newRow("below 0") << -7.0 << false << "576.00 kWh / -672.00 kWh / -96.00 kWh" << QString()
                                 << true;
    }
    // Each notice has to show when expected and stay away otherwise, so its visibility is compared
    // in every row and its text only where there is one.
    void missingDaysAndNegativeBalance()
    {
        QFETCH(double, slope);
        QFETCH(bool, studioGap);
        QFETCH(QString, tiles);
        QFETCH(QString, missing);
        QFETCH(bool, negative);
        Setup setup;
        setup.readings = dailyReadings(slope);
        if (studioGap) {
            setup.studio.remove(QDate(2025, 8, 10));
            setup.studio.remove(QDate(2025, 8, 11));
        }
        Fixture f(setup);
        f.show();
        QCOMPARE(f.tiles(), tiles);
        QCOMPARE(f.visible("balanceMissing"), !missing.isEmpty());
        if (!missing.isEmpty())
            QCOMPARE(f.text("balanceMissing"), missing);
        QCOMPARE(f.visible("balanceNegative"), negative);
    }

    // Only the padded form year-month-day is taken. The last row shows that the field isn't
    // trimmed before it is checked.
    void aRefusedDateChangesNothing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("dotted German") << "01.05.2023";
        QTest::newRow("one-digit month") << "2023-5-01";
        QTest::newRow("blank around it") << " 2023-05-01";
    }
    void aRefusedDateChangesNothing()
    {
        QFETCH(QString, typed);
        Setup setup;
        // Puts a settings file on disk beforehand, so the comparison at the end is between real
        // contents and not between two missing files.
        setup.insightsFile = QJsonDocument(InsightsConfig().toJson()).toJson(QJsonDocument::Compact);
        Fixture f(setup);
        f.show();
        const QByteArray before = f.settingsBytes();
        f.field()->setText(typed);
        f.saveButton()->click();
        QCOMPARE(f.text("balanceMessage"), QString("Ungültiges Inbetriebnahmedatum"));
        QCOMPARE(f.insights.config().studioCommissioned, std::nullopt);
        QCOMPARE(f.field()->text(), typed);
        // Gives a write that might have been queued the chance to happen before the file is
        // compared.
        QCoreApplication::processEvents();
        QCOMPARE(f.settingsBytes(), before);
    }

    void aValidDayIsSavedAndCounts()
    {
        Fixture f;
        f.show();
        f.choose(1);
        QCOMPARE(f.tiles(), QString("— / 1000.00 kWh / —"));
        // Before July the missing studio values count as 0 from now on.
        f.field()->setText("2025-07-01");
        f.saveButton()->click();
        QTRY_COMPARE(f.text("balanceMessage"), QString("Einstellungen gespeichert."));
        const QJsonObject stored = QJsonDocument::fromJson(f.settingsBytes()).object();
        QCOMPARE(stored.value("studioCommissioned").toString(), QString("2025-07-01"));
        QCOMPARE(
            f.text("balanceCommissioningNote"),
            QString("Es gilt das hier gespeicherte Inbetriebnahmedatum. Davor fehlende Atelierwerte werden "
                    "als 0 behandelt."));
        // The older period has 181 days before the new date. The house delivers 5 * 181 = 905 kWh,
        // the studio counts as 0, and with 1000 kWh drawn the consumption is 1905 kWh.
        QTRY_COMPARE(f.tiles(), QString("905.00 kWh / 1000.00 kWh / 1905.00 kWh"));
    }

    void anEmptyFieldRemovesTheStoredDay_data()
    {
        QTest::addColumn<QString>("plantDay");
        QTest::addColumn<QString>("note");
        QTest::newRow("plant data")
            << "2023-05-01"
            << "Übernommen aus den geprüften PV-Anlagendaten: 2023-05-01. Davor fehlende "
               "Atelierwerte werden als 0 behandelt.";
        // An empty value here leaves plantDay unset, so nothing takes the place of the removed
        // day.
        QTest::newRow("nothing")
            << QString()
            << "Inbetriebnahme fehlt: Datum hier bestätigen oder die Angaben unter "
               "PV-Wirtschaftlichkeit prüfen. Nur davor dürfen fehlende Atelierwerte als 0 "
               "gelten.";
    }
    // Clearing the field and saving withdraws the stored day. What applies then is the plant's day
    // if there is one, and the note has to name its source.
    void anEmptyFieldRemovesTheStoredDay()
    {
        QFETCH(QString, plantDay);
        QFETCH(QString, note);
        InsightsConfig config;
        config.studioCommissioned = "2024-02-01";
        Setup setup;
        setup.insightsFile = QJsonDocument(config.toJson()).toJson(QJsonDocument::Compact);
        Fixture f(setup);
        if (!plantDay.isEmpty())
            f.plantDay = plantDay;
        f.show();
        QCOMPARE(f.field()->text(), QString("2024-02-01"));
        f.field()->clear();
        f.saveButton()->click();
        QTRY_COMPARE(f.text("balanceMessage"), QString("Einstellungen gespeichert."));
        QCOMPARE(f.insights.config().studioCommissioned, std::nullopt);
        // The key has to be gone from the file, not stored with an empty value.
        QVERIFY(!QJsonDocument::fromJson(f.settingsBytes()).object().contains("studioCommissioned"));
        QCOMPARE(f.text("balanceCommissioningNote"), note);
    }

    // Saving is off before the load and stays off after a load that couldn't read the file, since
    // a save would overwrite contents that someone may still want to recover. A readable state
    // turns the button on.
    void saveWaitsForAWritableLoadedStore()
    {
        Setup setup;
        setup.insightsFile = "{broken";
        Fixture f(setup, false);
        f.show();
        QVERIFY(!f.saveButton()->isEnabled());
        TestSupport::wait(f.insights.load());
        QCoreApplication::processEvents();
        // Unreadable at launch: the file stays, and so does the button's state.
        QVERIFY(!f.insights.writable());
        QVERIFY(!f.saveButton()->isEnabled());
        QCOMPARE(f.settingsBytes(), QByteArray("{broken"));

        // This fixture takes a fresh home of its own, so the first one isn't used from here on.
        Fixture loaded;
        loaded.show();
        QVERIFY(loaded.saveButton()->isEnabled());
    }

    void meterChange_data()
    {
        QTest::addColumn<bool>("ordinaryBefore");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("tiles");
        // The balance ends at the last reading before the change: 31 days * 6 kWh = 186 kWh of PV,
        // plus 5310 - 5000 = 310 kWh drawn, makes 496 kWh.
        QTest::newRow("ordinary reading before") << true << "Bilanz bis zur letzten Ablesung: 2025-08-01"
                                                 << "186.00 kWh / — / 496.00 kWh";
        // With no reading between the start and the change there is no span to balance, so the
        // headline stays at the start and the three tiles show a dash.
        QTest::newRow("none before") << false << "Bilanz bis zur letzten Ablesung: 2025-07-01"
                                     << "— / — / —";
    }
    void meterChange()
    {
        QFETCH(bool, ordinaryBefore);
        QFETCH(QString, headline);
        QFETCH(QString, tiles);
        Setup setup;
        setup.starts = {reading("2025-07-01", 5000)};
        // The reading marked true is the meter change, where the count begins again at 10. The 310
        // in October belongs to the new meter and can't be set against the 5000 of the start.
        setup.readings = {reading("2025-07-01", 5000), reading("2025-09-01", 10, true),
                          reading("2025-10-01", 310)};
        // Goes in at index 1 to keep the readings in the order of their dates.
        if (ordinaryBefore)
            setup.readings.insert(1, reading("2025-08-01", 5310));
        Fixture f(setup);
        f.show();
        QCOMPARE(f.text("balanceHeadline"), headline);
        QCOMPARE(f.tiles(), tiles);
        QVERIFY(!f.visible("balanceMissing"));
        QVERIFY(!f.visible("balanceNegative"));
        const QStringList rows = f.rows();
        QCOMPARE(rows.size(), 1);
        // The row puts the meter change where the energy would stand and gives no cost, in both
        // cases.
        QVERIFY2(rows.first().endsWith("|Zählerwechsel|—"), qPrintable(rows.first()));
    }

    // The three tiles share their row's width, each line of it where they
    // wrap, with their texts at their leading edge.
    void theTilesShareTheRowsWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("1400 px") << 1400;
        QTest::newRow("1024 px") << 1024;
        QTest::newRow("500 px, two lines") << 500;
    }
    void theTilesShareTheRowsWidth()
    {
        QFETCH(int, width);
        Fixture f;
        f.show();
        f.page->resize(width, 900);
        QWidget* row = f.page->findChild<QWidget*>("balanceTiles");
        // Each line of tiles as the room it leaves at either end.
        const auto room = [row] {
            QMap<int, QList<QWidget*>> lines;
            for (const char* name : {"balanceGenerationTile", "balanceDeltaTile", "balanceConsumptionTile"}) {
                QWidget* tile = row->findChild<QWidget*>(name);
                lines[tile->y()].append(tile);
            }
            QStringList found;
            for (const QList<QWidget*>& line : lines)
                found << QStringLiteral("%1 tiles, %2 px before, %3 px after")
                             .arg(line.size())
                             .arg(line.first()->x())
                             .arg(row->width() - 1 - line.last()->geometry().right());
            return found;
        };
        const QString filled = QStringLiteral("%1 tiles, 0 px before, 0 px after");
        // At 500 px two tiles fit on the first line and the third takes the second line alone; the
        // wider pages keep the three together.
        const QStringList expected =
            width < 600 ? QStringList{filled.arg(2), filled.arg(1)} : QStringList{filled.arg(3)};
        // Not an error by itself: the comparison below tells what stayed.
        (void)QTest::qWaitFor([&] { return room() == expected; }, 5000);
        QCOMPARE(room(), expected);
        QCOMPARE(row->width(), row->parentWidget()->width());
        // Labels without an explicit horizontal alignment pass as well, since only centred and
        // right-aligned ones are refused.
        for (QLabel* label : row->findChildren<QLabel*>())
            QVERIFY(!(label->alignment() & (Qt::AlignHCenter | Qt::AlignRight)));
    }

    void everyLabelShowsAllOfItsTextInASmallWindow_data()
    {
        QTest::addColumn<bool>("manyNotes");
        QTest::newRow("one note") << false;
        // No reading on any month's first day: a note for every month end.
        QTest::newRow("ten notes") << true;
    }
    // A wrapped label that gets too little height loses its last lines without any other sign, so
    // the height is compared with what the text needs at the label's width. The window is small on
    // purpose, and the notes are rebuilt after the first layout.
    void everyLabelShowsAllOfItsTextInASmallWindow()
    {
        QFETCH(bool, manyNotes);
        Setup setup;
        if (manyNotes) {
            setup.starts = {reading("2025-01-01", 4000)};
            setup.readings = {reading("2025-01-01", 4000), reading("2025-10-05", 5000)};
        }
        Fixture f(setup);
        f.show();
        // Makes sure the case really has many notes; with few of them the test would pass without
        // trying the crowded layout.
        if (manyNotes)
            QCOMPARE(f.page->findChild<SupplyCostCard*>()->report().notes.size(), 10);
        f.page->resize(640, 500);
        // A change after the page is laid out: the card rebuilds its notes.
        SupplyConfig config = f.supply.config();
        config.nearZero = 5;
        f.supply.setConfig(config);
        QCoreApplication::processEvents();
        QTest::qWait(30);
        QStringList cut;
        for (QLabel* label : f.page->findChildren<QLabel*>()) {
            // Labels that are hidden, empty or don't wrap are left out. One pixel of difference is
            // allowed.
            if (label->isVisibleTo(f.page.get()) && label->wordWrap() && !label->text().isEmpty() &&
                label->height() + 1 < label->heightForWidth(label->width()))
                cut.append(label->objectName() + ": " + QString::number(label->height()) + " < " +
                           QString::number(label->heightForWidth(label->width())));
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    }

private:
    // Grabs the widget inside the page and not the page itself, so the picture shows the contents
    // at their own size.
    static void saveScreenshot(Fixture& f)
    {
        QTest::qWait(50); // charts lay themselves out from the event loop
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        QWidget* body = f.page->widget();
        QVERIFY(body->grab().save(folder + QStringLiteral("/balance-cost.png")));
    }
};

// The class with Q_OBJECT is defined in this .cpp, so the moc file has to be included after it.
ENLUMO_TEST(BalanceCostViewTest)
#include "tst_BalanceCostView.moc"
