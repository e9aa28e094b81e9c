/*
 * Drives the activity page through its own widgets, found by object name, and checks what reaches
 * the form, the lists, the store and the planning file. The fixture builds a fresh data folder,
 * writes the planning file and plug readings, loads the stores from them and then creates the
 * page. Device runs come from the readings, newest first; a click copies or merges them into the
 * form, and a save goes through the planning store to disk. Saving and indexing may finish later,
 * so several checks poll with a time limit.
 */
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "insights/InsightsStore.h"
#include "planning/PlanningMath.h"
#include "planning/PlanningStore.h"
#include "planning/views/ActivityView.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "sources/tapo/TapoMeter.h"
#include "supply/SupplyFixtures.h"
#include "supply/SupplyStore.h"
#include "supply/TariffMath.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

namespace {

const QString invalid =
    QStringLiteral("Ungültige Planungsdaten. Datumsangaben, Beträge und Zeitgrenzen prüfen.");

QDateTime brussels(int y, int m, int d, int h = 0, int min = 0)
{
    // Built in the zone of the application, so the tests give the same instants on a machine set
    // to another zone.
    return QDateTime(QDate(y, m, d), QTime(h, min), Dates::timeZone());
}

QString planningPath()
{
    return Paths::dataDirectory() + QStringLiteral("/planning.json");
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Times go in as UTC, the form the page returns them in, so edits can be compared directly.
ActivityEdit activity(const QString& title, const QString& device, const QDateTime& start,
                      const QDateTime& end)
{
    ActivityEdit edit;
    edit.title = title;
    edit.device = device;
    edit.start = start.toUTC();
    edit.end = end.toUTC();
    return edit;
}

// Tapo readings of one plug: each burst at `watts` every minute from its
// start to its end, then a quarter of an hour at 0 W that ends the run.
struct Bursts
{
    QMap<QString, QList<TapoMeter>> byDay;

    void add(const QString& plug, const QDateTime& from, const QDateTime& to, double watts)
    {
        auto reading = [&](const QDateTime& at, double w) {
            TapoMeter meter;
            meter.id = plug;
            meter.host = QStringLiteral("192.168.1.20");
            meter.name = plug;
            meter.model = QStringLiteral("P110");
            meter.watts = w;
            meter.received = at.toUTC();
            meter.status = TapoMeter::currentStatus;
            // Each reading is filed under the day of its own time, so a burst across midnight is
            // split between two days.
            byDay[Dates::key(at)].append(meter);
        };
        // The end is included: a burst from 10:00 to 10:30 gives 31 readings and so covers the
        // full 30 minutes.
        for (QDateTime at = from; at <= to; at = at.addSecs(60))
            reading(at, watts);
        // Leave more than these 15 minutes between two bursts of one plug; otherwise the zeros of
        // the first would fall into the second.
        for (int i = 1; i <= 15; ++i)
            reading(to.addSecs(60 * i), 0);
    }
    void write(const QString& root)
    {
        for (auto it = byDay.cbegin(); it != byDay.cend(); ++it)
            HistoryDatabase(root).append(it.value(), QStringLiteral("Tapo/history-") + it.key() +
                                                         QStringLiteral(".jsonl"));
        // Emptied so that a second write would not append the same readings again.
        byDay.clear();
    }
};

// Planning and insights stores over a fresh data folder, two plugs, and the
// page.
struct Fixture
{
    QString root;
    // Members are destroyed in reverse order, so the page goes first, while the stores it refers
    // to still exist. Keep the view below the stores.
    std::unique_ptr<PlanningStore> planning;
    std::unique_ptr<InsightsStore> insights;
    std::unique_ptr<SupplyStore> supply;
    std::unique_ptr<ActivityView> view;
    QDateTime clock = brussels(2026, 3, 20, 12);

    explicit Fixture(const std::function<void(Bursts&)>& histories = {},
                     const QList<ActivityEdit>& saved = {}, bool loadPlanning = true)
    {
        // The fresh home comes first, because the paths used below depend on it. The history root
        // and the data directory are created separately.
        root = TestSupport::useFreshHome() + QStringLiteral("/data");
        QDir().mkpath(root);
        QDir().mkpath(Paths::dataDirectory());
        PlanningConfig config;
        config.applyConfirmedPlantRatings();
        config.activities = saved;
        AtomicFile::write(planningPath(), config.encoded());
        planning = std::make_unique<PlanningStore>();
        // Left out for the test of a save that can't write: the store then holds its starting
        // configuration and has not read the file.
        if (loadPlanning)
            TestSupport::wait(planning->load());

        InsightsConfig settings;
        settings.profiles = {DeviceProfile(QStringLiteral("Tapo:w"), QStringLiteral("Waschmaschine")),
                             DeviceProfile(QStringLiteral("Tapo:x"), QStringLiteral("Herd"))};
        AtomicFile::write(root + QStringLiteral("/insights.json"), settings.encoded());
        Bursts bursts;
        if (histories)
            histories(bursts);
        // Readings must be on disk before the insights store loads, since the runs are derived in
        // that load.
        bursts.write(root);
        insights = std::make_unique<InsightsStore>(root);
        // The function holds a pointer to this fixture, so the fixture must stay where it was
        // built.
        insights->setClock([this] { return clock; });
        TestSupport::wait(insights->load());

        // A contract with a price on 5 March 2026 only, priced as the page factory does.
        supply = std::make_unique<SupplyStore>(root);
        SupplyConfig contracts;
        contracts.contracts = {
            SupplyFixtures::contract(QStringLiteral("2026-03-05"), QStringLiteral("2026-03-06"))};
        supply->setConfig(contracts);
        ActivityView::Pricing pricing;
        SupplyStore* prices = supply.get();
        // Reads the current contracts on each call and keeps no copy, so a changed price counts at
        // the next valuation.
        pricing.marginal = [prices](const QString& day) {
            return TariffMath::marginal(day, prices->config(), prices->indexes());
        };
        // The page is the context of the connection, so Qt drops it when the page is destroyed and
        // the callback can't reach a dead page.
        pricing.watch = [prices](QObject* page, std::function<void()> changed) {
            QObject::connect(prices, &SupplyStore::configChanged, page, changed);
        };
        view = std::make_unique<ActivityView>(*planning, *insights, pricing);
        view->resize(900, 1400);
    }

    QPushButton* button(const QString& name) const { return view->findChild<QPushButton*>(name); }
    QString message() const { return view->findChild<QLabel*>(QStringLiteral("activityMessage"))->text(); }
    // Tests pick rows by index and so count on getting them in the order in which the page lists
    // them.
    QList<QWidget*> rows(const QString& name) const
    {
        QList<QWidget*> shown;
        for (QWidget* row : view->findChildren<QWidget*>(name))
            if (row->parent())
                shown << row;
        return shown;
    }
    // Looks the box up by run id, as positions shift when runs arrive. Null means the run is not
    // among the rows shown, which one test checks for.
    QCheckBox* toggle(const QString& runId) const
    {
        for (QWidget* row : rows(QStringLiteral("runRow"))) {
            auto* box = row->findChild<QCheckBox*>(QStringLiteral("runToggle"));
            if (box->property("runId").toString() == runId)
                return box;
        }
        return nullptr;
    }
    QStringList savedTexts(const QString& name) const
    {
        QStringList texts;
        for (QWidget* row : rows(QStringLiteral("savedRow")))
            texts << row->findChild<QLabel*>(name)->text();
        return texts;
    }
    // Fills the form as the user would, the times as Brussels wall clock.
    void fill(int device, const QString& title, const QDateTime& start, const QDateTime& end) const
    {
        auto* picker = view->findChild<QComboBox*>(QStringLiteral("activityDevice"));
        picker->setCurrentIndex(device);
        // Setting the index from code does not send activated, the signal for a choice by the
        // user, so it is sent by hand.
        emit picker->activated(device);
        auto* name = view->findChild<QLineEdit*>(QStringLiteral("activityTitle"));
        // The new form already has a title; selecting it first makes the typed text replace it.
        name->selectAll();
        QTest::keyClicks(name, title);
        // The editors hold the Brussels digits as if they were UTC: 08:00 in Brussels goes in as
        // 08:00 UTC. That way the editor itself does not shift or refuse a time on the nights when
        // the clocks change.
        const auto wall = [](const QDateTime& at) {
            const QDateTime local = Dates::inZone(at);
            return QDateTime(local.date(), local.time(), Qt::UTC);
        };
        view->findChild<QDateTimeEdit*>(QStringLiteral("activityStart"))->setDateTime(wall(start));
        view->findChild<QDateTimeEdit*>(QStringLiteral("activityEnd"))->setDateTime(wall(end));
    }
};

// Two runs of the washing machine and one of the stove on 5 March.
void threeRuns(Bursts& b)
{
    b.add(QStringLiteral("w"), brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 10, 30), 600);
    b.add(QStringLiteral("w"), brussels(2026, 3, 5, 11), brussels(2026, 3, 5, 11, 20), 600);
    b.add(QStringLiteral("x"), brussels(2026, 3, 5, 18), brussels(2026, 3, 5, 19), 2000);
}

} // namespace

class ActivityViewTest : public QObject
{
    Q_OBJECT

private slots:
    void aNewFormIsRefused()
    {
        // The form is left as it opens, with no device chosen and no times entered.
        Fixture f(threeRuns);
        const QByteArray before = readFile(planningPath());
        f.button(QStringLiteral("saveActivity"))->click();
        QCOMPARE(f.message(), invalid);
        QVERIFY(f.planning->config().activities.isEmpty());
        QVERIFY(f.rows(QStringLiteral("savedRow")).isEmpty());
        // A refused save must not even rewrite the file with the same meaning, so the bytes are
        // compared.
        QCOMPARE(readFile(planningPath()), before);
    }

    void theWindowMayLastThirtyOneDays_data()
    {
        QTest::addColumn<int>("extraMinutes");
        QTest::addColumn<bool>("saved");
        QTest::newRow("31 days") << 0 << true;
        QTest::newRow("a minute longer") << 1 << false;
    }
    void theWindowMayLastThirtyOneDays()
    {
        QFETCH(int, extraMinutes);
        QFETCH(bool, saved);
        Fixture f(threeRuns);
        // Across the change to summer time: 31 days of elapsed time.
        const QDateTime start = brussels(2026, 3, 1, 8);
        // From 1 March, 08:00, to 1 April, 09:00: the wall clock shows an hour more than 31 days,
        // but just 2678400 s have passed. Counting by wall clock would refuse the first row.
        f.fill(1, QStringLiteral("Urlaub"), start, start.addSecs(31 * 86400 + 60 * extraMinutes));
        // Makes sure the page turned the wall clock digits back into the right instants before the
        // limit is tested.
        QCOMPARE(f.view->edit().end.toSecsSinceEpoch() - f.view->edit().start.toSecsSinceEpoch(),
                 qint64(31 * 86400 + 60 * extraMinutes));
        f.button(QStringLiteral("saveActivity"))->click();
        if (saved) {
            // Only a save that wrote empties the form.
            QTRY_COMPARE_WITH_TIMEOUT(f.view->edit().title, QStringLiteral("Vorgang"), 10000);
            QCOMPARE(PlanningConfig::read(readFile(planningPath())).activities.size(), 1);
            QCOMPARE(f.message(), QString());
        } else {
            QCOMPARE(f.message(), invalid);
            // A refused form keeps what was typed, so the user can correct it.
            QCOMPARE(f.view->edit().title, QStringLiteral("Urlaub"));
            QVERIFY(f.planning->config().activities.isEmpty());
        }
    }

    void editingKeepsTheIdAndMovesItToTheEnd()
    {
        const ActivityEdit first =
            activity("Wäsche", "Tapo:w", brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11));
        const ActivityEdit second =
            activity("Kochen", "Tapo:x", brussels(2026, 3, 5, 18), brussels(2026, 3, 5, 19));
        Fixture f(threeRuns, {first, second});
        // The list shows the latest start first, while the file has them in the order given above;
        // the two orders are independent.
        QCOMPARE(f.savedTexts(QStringLiteral("savedTitle")), (QStringList{"Kochen", "Wäsche"}));
        // Row 1 is the earlier activity, the first in the file.
        f.rows(QStringLiteral("savedRow"))[1]
            ->findChild<QPushButton*>(QStringLiteral("editActivity"))
            ->click();
        QCOMPARE(f.view->edit().id, first.id);
        auto* name = f.view->findChild<QLineEdit*>(QStringLiteral("activityTitle"));
        QCOMPARE(name->text(), QStringLiteral("Wäsche"));
        name->selectAll();
        QTest::keyClicks(name, QStringLiteral("Waesche 40"));
        f.button(QStringLiteral("saveActivity"))->click();
        // The message arrives after the write, so the file can be read from here on.
        QTRY_COMPARE_WITH_TIMEOUT(f.planning->message(), QStringLiteral("Planung gespeichert."), 10000);
        const QList<ActivityEdit> stored = PlanningConfig::read(readFile(planningPath())).activities;
        QCOMPARE(stored.size(), 2);
        // The edited entry is taken out and added at the end. Its id stays, so it replaces the old
        // one and does not become a third.
        QCOMPARE(stored[0].id, second.id);
        QCOMPARE(stored[1].id, first.id);
        QCOMPARE(stored[1].title, QStringLiteral("Waesche 40"));
        // Neither start changed, so the list looks the same although the stored order is now
        // reversed.
        QCOMPARE(f.savedTexts(QStringLiteral("savedTitle")), (QStringList{"Kochen", "Waesche 40"}));
    }

    void anInvalidSurplusRuleBlocksTheSave()
    {
        Fixture f(threeRuns);
        PlanningConfig config = f.planning->config();
        SurplusRule rule;
        // Equal limits make the rule invalid, as it could not tell switching on from switching
        // off.
        rule.offWatts = rule.onWatts;
        config.surplusRules.append(rule);
        f.planning->setConfig(config);
        f.fill(1, QStringLiteral("Waesche"), brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11));
        f.button(QStringLiteral("saveActivity"))->click();
        // The form itself is valid here. The configuration is checked as a whole, so an invalid
        // rule elsewhere stops the save, and the new activity is not kept in memory either.
        QCOMPARE(f.message(), invalid);
        QVERIFY(f.planning->config().activities.isEmpty());
        QCOMPARE(f.planning->config().surplusRules.size(), 1);
    }

    void aSaveThatDidNotWriteKeepsTheForm()
    {
        // The last argument leaves the planning store unloaded, so the save does not reach the
        // file.
        Fixture f(threeRuns, {}, false);
        f.fill(1, QStringLiteral("Waesche"), brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11));
        f.button(QStringLiteral("saveActivity"))->click();
        // Lets work queued by the click run first; a form that was emptied late would otherwise go
        // unnoticed.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QCOMPARE(f.view->edit().title, QStringLiteral("Waesche"));
        // The activity is in the configuration in memory all the same, so that alone is no sign of
        // a successful save.
        QCOMPARE(f.planning->config().activities.size(), 1);
    }

    void takingOverAndMerging()
    {
        Fixture f(threeRuns);
        const QList<DeviceRun>& runs = f.insights->runs();
        // Newest first: the stove at 18:00, then the washing machine at 11:00 and at 10:00.
        QCOMPARE(runs.size(), 3);
        // The toggle names the device, not its profile.
        QVERIFY(f.toggle(runs[0].id())->text().startsWith(QStringLiteral("Tapo:x · 05.03.2026, 18:00 · ")));

        // Row 1 belongs to runs[1]. Taking it over fills in device and times but leaves the
        // default title.
        f.rows(QStringLiteral("runRow"))[1]->findChild<QPushButton*>(QStringLiteral("takeRun"))->click();
        QCOMPARE(f.view->edit().device, runs[1].device);
        QCOMPARE(f.view->edit().start, runs[1].start);
        QCOMPARE(f.view->edit().title, QStringLiteral("Vorgang"));

        // Two devices: refused, the form stays.
        const ActivityEdit before = f.view->edit();
        // Ticks the stove and one run of the washing machine.
        f.toggle(runs[0].id())->click();
        f.toggle(runs[1].id())->click();
        f.button(QStringLiteral("mergeRuns"))->click();
        QCOMPARE(f.message(), QStringLiteral("Bitte Vorgänge desselben Messgeräts auswählen."));
        QCOMPARE(f.view->edit(), before);

        // Unticks the stove and ticks the 10:00 run, so two runs of one plug remain.
        f.toggle(runs[0].id())->click();
        f.toggle(runs[2].id())->click();
        f.button(QStringLiteral("mergeRuns"))->click();
        QCOMPARE(f.message(), QStringLiteral("Zeitspanne oben prüfen und speichern."));
        QCOMPARE(f.view->edit().device, QStringLiteral("Tapo:w"));
        QCOMPARE(f.view->edit().start, brussels(2026, 3, 5, 10).toUTC());
        // The merged span goes from the earliest start to the latest end, 10:00 to the end of the
        // run at 11:00, with the pause between them included.
        QCOMPARE(f.view->edit().end, runs[1].end);
        QCOMPARE(f.view->edit().title, QStringLiteral("Zusammengefasster Vorgang"));
        // A merge starts a new activity; keeping the old id would overwrite another one on saving.
        QVERIFY(f.view->edit().id != before.id);
        // The ticks stay after a merge, so the user can change the choice and merge again.
        QCOMPARE(f.view->selected().size(), 2);

        // Nothing ticked.
        f.toggle(runs[1].id())->click();
        f.toggle(runs[2].id())->click();
        f.button(QStringLiteral("mergeRuns"))->click();
        QCOMPARE(f.message(), QStringLiteral("Bitte Vorgänge desselben Messgeräts auswählen."));
    }

    void aTickedRunBeyondTheHundredShownIsMerged()
    {
        const QDateTime first = brussels(2026, 2, 1, 0);
        // A burst of three minutes each hour: with the quarter of an hour at 0 W, each one ends
        // well before the next and counts as its own run.
        Fixture f([&](Bursts& b) {
            for (int i = 0; i < 150; ++i)
                b.add(QStringLiteral("w"), first.addSecs(3600 * i), first.addSecs(3600 * i + 180), 500);
        });
        QCOMPARE(f.insights->runs().size(), 150);
        QCOMPARE(f.rows(QStringLiteral("runRow")).size(), 100);
        // The last run still shown. It is copied, because the refresh below renews the list it
        // comes from.
        const DeviceRun oldest = f.insights->runs()[99];
        f.toggle(oldest.id())->click();

        // Ten newer runs push it out of the list shown.
        Bursts later;
        // An hour after the last start, so the new bursts continue the series without overlap.
        const QDateTime next = first.addSecs(3600 * 150);
        for (int i = 0; i < 10; ++i)
            later.add(QStringLiteral("w"), next.addSecs(3600 * i), next.addSecs(3600 * i + 180), 500);
        later.write(f.root);
        TestSupport::wait(f.insights->refresh());
        QCOMPARE(f.insights->runs().size(), 160);
        // The ten new runs move it from place 99 to 109, past the 100 rows, so it has no box left.
        QVERIFY(!f.toggle(oldest.id()));
        const DeviceRun newest = f.insights->runs()[0];
        f.toggle(newest.id())->click();
        f.button(QStringLiteral("mergeRuns"))->click();
        // The tick belongs to the run and not to its row, so the hidden run still sets the start.
        QCOMPARE(f.view->edit().start, oldest.start);
        QCOMPARE(f.view->edit().end, newest.end);
    }

    void savedRowsShowEnergyCoverageAndValue()
    {
        const QList<ActivityEdit> saved{
            activity("Wäsche", "Tapo:w", brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 10, 30)),
            activity("Ohne Messung", "Tapo:none", brussels(2026, 3, 5, 9), brussels(2026, 3, 5, 10)),
            activity("Ohne Preis", "Tapo:none", brussels(2026, 3, 6, 9), brussels(2026, 3, 6, 10)),
        };
        Fixture f(threeRuns, saved);
        // With so few samples the numbers are there at once, and no waiting is needed.
        QVERIFY(f.view->numbersReady());
        QCOMPARE(f.savedTexts(QStringLiteral("savedTitle")),
                 (QStringList{"Ohne Preis", "Wäsche", "Ohne Messung"}));
        // 600 W for the 30 minutes of the run.
        QCOMPARE(f.savedTexts(QStringLiteral("savedNumbers")),
                 (QStringList{"06.03.2026, 09:00 – 06.03.2026, 10:00 · 0,00 kWh · 0,00 % Abdeckung",
                              "05.03.2026, 10:00 – 05.03.2026, 10:30 · 0,30 kWh · 100,00 % Abdeckung",
                              "05.03.2026, 09:00 – 05.03.2026, 10:00 · 0,00 kWh · 0,00 % Abdeckung"}));
        // No price on 6 March gives a dash. 0.30 kWh at 0.30 € per kWh gives 0.09 €. With a price
        // but no readings the value is 0.00 €, as the energy is 0.
        QCOMPARE(f.savedTexts(QStringLiteral("savedValue")),
                 (QStringList{"Bewertung zum Grenzpreis am Start: — € · ",
                              "Bewertung zum Grenzpreis am Start: 0,09 € · ",
                              "Bewertung zum Grenzpreis am Start: 0,00 € · "}));
    }

    void manySamplesAreIndexedOffTheGuiThread()
    {
        // Two weeks of minutes: more than the page indexes at once.
        Fixture f(
            [](Bursts& b) { b.add(QStringLiteral("w"), brussels(2026, 3, 1), brussels(2026, 3, 15), 100); },
            {activity("Wäsche", "Tapo:w", brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11))});
        // 14 days of 1440 minutes with both ends, plus the closing zeros, give 20176 readings.
        QVERIFY(f.insights->samples().size() > 20000);
        // The background work may already be done by now, so the dashes are checked just while the
        // numbers are missing.
        if (!f.view->numbersReady())
            QCOMPARE(f.savedTexts(QStringLiteral("savedNumbers")),
                     QStringList{"05.03.2026, 10:00 – 05.03.2026, 11:00 · — kWh · — % Abdeckung"});
        QTRY_VERIFY_WITH_TIMEOUT(f.view->numbersReady(), 30000);
        // 100 W for one hour is 0.10 kWh.
        QCOMPARE(f.savedTexts(QStringLiteral("savedNumbers")),
                 QStringList{"05.03.2026, 10:00 – 05.03.2026, 11:00 · 0,10 kWh · 100,00 % Abdeckung"});
    }

    void aPriceChangeRevaluesTheRows()
    {
        Fixture f(threeRuns,
                  {activity("Kochen", "Tapo:x", brussels(2026, 3, 5, 18), brussels(2026, 3, 5, 19))});
        // The stove draws 2000 W for an hour: 2 kWh at 0.30 € per kWh.
        QCOMPARE(f.savedTexts(QStringLiteral("savedValue")),
                 QStringList{"Bewertung zum Grenzpreis am Start: 0,60 € · "});
        SupplyConfig dearer = f.supply->config();
        dearer.contracts[0].components[0].value = 0.4;
        f.supply->setConfig(dearer);
        // 2 kWh at 0.40 €. The row is read without waiting, so the page must have handled
        // configChanged inside setConfig.
        QCOMPARE(f.savedTexts(QStringLiteral("savedValue")),
                 QStringList{"Bewertung zum Grenzpreis am Start: 0,80 € · "});
    }

    void theWindowOfTheIndexGivesTheWholeHistorysEnergy_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        const QDateTime t0 = brussels(2026, 3, 5, 10);
        // The windows are placed around samples at 0 to 300 s and at 1500 and 1560 s, so that
        // their edges fall on, between, before and after readings.
        QTest::newRow("inside") << t0.addSecs(90) << t0.addSecs(400);
        QTest::newRow("on samples") << t0.addSecs(60) << t0.addSecs(300);
        QTest::newRow("before all") << t0.addSecs(-900) << t0.addSecs(30);
        QTest::newRow("after all") << t0.addSecs(500) << t0.addSecs(9000);
        QTest::newRow("around all") << t0.addSecs(-900) << t0.addSecs(9000);
        // No sample lies inside these ten seconds; the energy has to come from the neighbours at
        // 60 and 120 s, which a window cut too tightly would lose.
        QTest::newRow("between two") << t0.addSecs(70) << t0.addSecs(80);
        // Nothing was measured between 300 and 1500 s, so the shortened list must treat this pause
        // as the full history does.
        QTest::newRow("over the gap") << t0.addSecs(250) << t0.addSecs(2000);
    }
    void theWindowOfTheIndexGivesTheWholeHistorysEnergy()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        const QDateTime t0 = brussels(2026, 3, 5, 10);
        // Out of order, two devices, a repeated instant, an unusable value and a gap.
        QList<DeviceSample> samples;
        const QList<std::pair<int, double>> plug{{300, 800}, {0, 100},  {120, 400}, {60, 200},   {180, 0},
                                                 {60, 999},  {240, -1}, {240, 50},  {1500, 900}, {1560, 700}};
        for (const auto& [seconds, watts] : plug) {
            samples.append(DeviceSample{QStringLiteral("plug"), t0.addSecs(seconds).toUTC(), watts, 180});
            // Much higher power, half a minute off: were the devices mixed, the sum would be
            // clearly wrong.
            samples.append(
                DeviceSample{QStringLiteral("other"), t0.addSecs(seconds + 30).toUTC(), 5000, 180});
        }
        const ActivityEdit edit = activity("Test", "plug", from, to);
        const ActivityEnergy whole = PlanningMath::activity(edit, samples);
        // The plain calculation over the whole history is the reference. The index is there to
        // look at fewer samples and must not change the energy or the coverage.
        QCOMPARE(ActivityView::windowEnergy(ActivityView::indexed(samples), edit), whole);
    }

    void equalStartsKeepTheStoredOrder()
    {
        const QDateTime start = brussels(2026, 3, 5, 10);
        const QList<ActivityEdit> saved{activity("B", "Tapo:w", start, start.addSecs(600)),
                                        activity("A", "Tapo:w", start, start.addSecs(60)),
                                        activity("C", "Tapo:w", start.addSecs(-60), start),
                                        activity("D", "Tapo:w", start.addSecs(60), start.addSecs(120))};
        QStringList titles;
        for (const ActivityEdit& shown : ActivityView::shownOrder(saved))
            titles << shown.title;
        // Latest start first: D at 10:01, then B and A at 10:00 as stored, then C at 09:59.
        // Sorting equal starts by title or length would swap B and A.
        QCOMPARE(titles, (QStringList{"D", "B", "A", "C"}));
        Fixture f({}, saved);
        QCOMPARE(f.savedTexts(QStringLiteral("savedTitle")), titles);
        // Sorting is for display; the order in the configuration must not change with it.
        QCOMPARE(f.planning->config().activities, saved);
    }

    void removingSavesAtOnce()
    {
        const QList<ActivityEdit> saved{
            activity("Wäsche", "Tapo:w", brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11)),
            activity("Kochen", "Tapo:x", brussels(2026, 3, 5, 18), brussels(2026, 3, 5, 19))};
        Fixture f(threeRuns, saved);
        // Row 0 is the later start, so this removes the second stored activity.
        f.rows(QStringLiteral("savedRow"))[0]
            ->findChild<QPushButton*>(QStringLiteral("removeActivity"))
            ->click();
        // The row goes at once, while the file follows a little later.
        QCOMPARE(f.savedTexts(QStringLiteral("savedTitle")), QStringList{"Wäsche"});
        QTRY_COMPARE_WITH_TIMEOUT(PlanningConfig::read(readFile(planningPath())).activities.size(),
                                  qsizetype(1), 10000);
        // Checks that the right activity is left and not just the right number.
        QCOMPARE(PlanningConfig::read(readFile(planningPath())).activities[0].id, saved[0].id);
    }

    void screenshot()
    {
        const QList<ActivityEdit> saved{
            activity("Wäsche", "Tapo:w", brussels(2026, 3, 5, 10), brussels(2026, 3, 5, 11)),
            activity("Kochen", "Tapo:x", brussels(2026, 3, 5, 18), brussels(2026, 3, 5, 19))};
        Fixture f(threeRuns, saved);
        // One ticked run, so the picture also shows the selected state.
        f.toggle(f.insights->runs()[1].id())->click();
        f.view->show();
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        // Saving a picture does not create missing folders, so the folder has to be made first.
        QDir().mkpath(folder);
        QVERIFY(f.view->grab().save(folder + QStringLiteral("/planning-activities.png")));
    }
};

ENLUMO_TEST(ActivityViewTest)
#include "tst_ActivityView.moc"
