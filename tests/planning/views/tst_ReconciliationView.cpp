/*
 * Checks the reconciliation section end to end: files in a fresh data folder go through the real
 * stores into the view, and the tests read the German sentences back from its labels by object
 * name. A test builds a Fixture, usually picks a start and an end reading, and compares the
 * result. The numbers follow one sum: generation plus meter change is consumption, and charging
 * sessions and plug energy are taken off it to leave the remainder. Days count from the start
 * reading up to, but not including, the end reading, so the sample data puts conspicuous values on
 * the end day.
 */
#include "SectionScreenshot.h"
#include "core/Dates.h"
#include "core/HistoryDatabase.h"
#include "feeds/FeedNetwork.h"
#include "feeds/FeedStore.h"
#include "feeds/LocalData.h"
#include "feeds/Source.h"
#include "insights/InsightsStore.h"
#include "meter/MeterRepository.h"
#include "meter/MeterStore.h"
#include "planning/views/ReconciliationView.h"
#include "platform/AtomicFile.h"
#include "sources/tapo/TapoMeter.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>
#include <memory>

namespace {

using TestSupport::wait;

// The generation of both plants on one day, in kWh. One list feeds both caches, so removing an
// entry takes the day away from both plants.
struct Day
{
    QString day;
    double house;
    double studio;
};

MeterReading reading(const QString& day, double value)
{
    MeterReading result;
    result.day = day;
    result.value = value;
    return result;
}

// Every reading of a plug drawing `watts` from midnight for `hours` hours of
// real time, one a minute, in the day batch of its Brussels day.
void plugHistory(const QString& root, const QString& id, const QString& name, const QString& day,
                 double watts, int hours)
{
    // The steps are real seconds from local midnight, stored in UTC, so 12 hours stay 12 hours on
    // a day the clock changes. `day` must parse, because the optional is dereferenced directly.
    const QDateTime midnight = Dates::startOfDay(*Dates::parse(day));
    QList<TapoMeter> batch;
    // Both ends are included: 12 hours give 721 readings and so 720 one-minute intervals, which at
    // 1000 W make exactly 12 kWh.
    for (int minute = 0; minute <= hours * 60; ++minute) {
        TapoMeter meter;
        meter.id = id;
        meter.host = QStringLiteral("192.168.1.20");
        meter.name = name;
        meter.model = QStringLiteral("P110");
        meter.watts = watts;
        meter.received = midnight.addSecs(60 * minute).toUTC();
        meter.status = TapoMeter::currentStatus;
        batch.append(meter);
    }
    HistoryDatabase(root).append(batch, QStringLiteral("Tapo/history-") + day + QStringLiteral(".jsonl"));
}

// The real feed, meter and insights stores over files of the test's data
// folder: the two plants' daily values, the charging sessions by day, the
// meter readings and the plug histories.
struct Fixture
{
    // Initialising this first member switches the home folder before the constructor body asks for
    // any default path. Members are destroyed in reverse order, so the view goes before its
    // stores, and LocalData before the network it was given.
    QString root = TestSupport::useFreshHome() + QStringLiteral("/Enlumo");
    FeedNetwork network;
    std::unique_ptr<LocalData> data;
    std::unique_ptr<FeedStore> feeds;
    std::unique_ptr<MeterStore> meter;
    std::unique_ptr<InsightsStore> insights;
    std::unique_ptr<ReconciliationView> view;

    // Files first, stores second: the stores are built and loaded once, below, so whatever a test
    // needs from the start must be on disk by then. `histories` is optional and writes under the
    // same root.
    Fixture(const QList<Day>& days, const QMap<QString, double>& charging,
            const QList<MeterReading>& readings, const std::function<void(const QString&)>& histories = {})
    {
        QDir().mkpath(root);
        QDir().mkpath(QFileInfo(MeterStore::defaultFilePath()).path());
        MeterRepository(MeterStore::defaultFilePath()).save(readings);
        QJsonObject house;
        QJsonObject studio;
        for (const Day& day : days) {
            // The two caches differ in shape: the house wraps a day's value in an object under
            // `total`, the studio has the bare number.
            house.insert(day.day, QJsonObject{{"total", day.house}});
            studio.insert(day.day, day.studio);
        }
        QJsonArray sessions;
        // A QMap walks its keys in ascending order, so the sessions are written oldest first, one
        // for each day.
        for (auto it = charging.cbegin(); it != charging.cend(); ++it)
            sessions.append(QJsonObject{{"date", it.key()}, {"added_energy", it.value()}});
        for (Source source : Source::allCases()) {
            // A cache that does not decode keeps the shipped start data out.
            QByteArray bytes = "{}";
            if (source == Source::house)
                bytes = QJsonDocument(QJsonObject{{"daily", house}}).toJson();
            else if (source == Source::studio)
                bytes =
                    QJsonDocument(QJsonObject{{"generation", QJsonObject{{"this_day", studio}}}}).toJson();
            else if (source == Source::pulsar)
                bytes = QJsonDocument(QJsonObject{{"charging_sessions", sessions}}).toJson();
            AtomicFile::write(root + "/" + source.rawValue() + ".json", bytes, AtomicFile::Backup::None);
        }
        // Plug files have to exist before the insights store loads, or they would come too late
        // for that load.
        if (histories)
            histories(root);
        data = std::make_unique<LocalData>(root, network);
        feeds = std::make_unique<FeedStore>(*data);
        // Without the wait the view could be built over a store whose rows have not arrived yet.
        wait(feeds->loadCachedRows());
        meter = std::make_unique<MeterStore>();
        insights = std::make_unique<InsightsStore>(root);
        wait(insights->load());
        view = std::make_unique<ReconciliationView>(*feeds, *meter, *insights,
                                                    [] { return std::optional<QString>(); });
        view->resize(760, 900);
    }

    // The start is picked first, so between the two picks a new view holds a start without an end
    // and must cope with it.
    void choose(const QString& from, const QString& to) const
    {
        pick(QStringLiteral("reconciliationFrom"), from);
        pick(QStringLiteral("reconciliationTo"), to);
    }
    // A failed QVERIFY leaves this helper, not the calling test, which runs on although it is
    // already marked as failed. A day without an entry is named in the message.
    void pick(const QString& name, const QString& day) const
    {
        auto* picker = view->findChild<QComboBox*>(name);
        QVERIFY(picker);
        const int index = picker->findData(day);
        QVERIFY2(index >= 0, qPrintable(day));
        picker->setCurrentIndex(index);
        // QComboBox emits `activated` for a user's choice, not for setCurrentIndex, so the signal
        // is sent by hand to act as a click would.
        emit picker->activated(index);
    }
    // A missing label gives a marker text with its name instead of a null pointer, so the failed
    // comparison says which label was absent.
    QString text(const QString& name) const
    {
        const auto* label = view->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("<fehlt: ") + name + QStringLiteral(">");
    }
    // findChild finds hidden widgets too, so false means that the label does not exist, not merely
    // that it is out of sight.
    bool shows(const QString& name) const { return view->findChild<QLabel*>(name) != nullptr; }
    bool hasResult() const { return view->findChild<QWidget*>(QStringLiteral("reconciliationResult")); }
};

// Three days of 5 + 1 kWh make 18 kWh. The fourth is the end day of the usual period; counted by
// mistake, it would raise the sum to 218.
const QList<Day> fourDays{
    {"2026-05-01", 5, 1}, {"2026-05-02", 5, 1}, {"2026-05-03", 5, 1}, {"2026-05-04", 100, 100}};
// 3 × 2 = 6 kWh count up to 4 May; the 50 on that day would show at once in the total.
const QMap<QString, double> chargingEveryDay{
    {"2026-05-01", 2}, {"2026-05-02", 2}, {"2026-05-03", 2}, {"2026-05-04", 50}};
// From 1 to 4 May the meter moves by 10 kWh. The third reading gives the pickers a later day to
// offer.
const QList<MeterReading> mayReadings{reading("2026-05-01", 1000), reading("2026-05-04", 1010),
                                      reading("2026-05-10", 1020)};

// The insights store knows a plug by this prefixed id, while its history holds the bare one;
// `mid(5)` cuts off the five characters of `Tapo:`.
const QString washer = QStringLiteral("Tapo:80221A2F3C5D6E7F");
const QString dryer = QStringLiteral("Tapo:90331B3F4D6E7F80");

// The dryer adds 500 W × 6 h = 3 kWh on the second day, so 15 kWh count in all; with the end day
// it would be 27.
void twoPlugs(const QString& root)
{
    // 12 kWh of the washer on the start day, none counted on the end day.
    plugHistory(root, washer.mid(5), QStringLiteral("Waschmaschine"), "2026-05-01", 1000, 12);
    plugHistory(root, washer.mid(5), QStringLiteral("Waschmaschine"), "2026-05-04", 1000, 12);
    plugHistory(root, dryer.mid(5), QStringLiteral("Trockner"), "2026-05-02", 500, 6);
}

} // namespace

// A slot ending in `_data` supplies the rows for the slot of the same name, which runs once per
// row with a Fixture of its own.
class ReconciliationViewTest : public QObject
{
    Q_OBJECT

private slots:
    void picksOfferEveryReadingAfterThePrompt()
    {
        Fixture f(fourDays, chargingEveryDay, mayReadings);
        for (const char* name : {"reconciliationFrom", "reconciliationTo"}) {
            auto* picker = f.view->findChild<QComboBox*>(QLatin1String(name));
            QVERIFY(picker);
            QStringList entries;
            // Text and data are joined so that one comparison covers the order, the visible text
            // and the day behind each entry, the prompt's included.
            for (int index = 0; index < picker->count(); ++index)
                entries << picker->itemText(index) + QLatin1Char('=') + picker->itemData(index).toString();
            QCOMPARE(entries, (QStringList{"Ablesung wählen=", "2026-05-01=2026-05-01",
                                           "2026-05-04=2026-05-04", "2026-05-10=2026-05-10"}));
        }
        // Nothing chosen: heading, pickers, caption and toggles only.
        QCOMPARE(f.text("reconciliationHeading"), QStringLiteral("Gleicher Zeitraum für alle Messungen"));
        QVERIFY(f.shows("reconciliationCaption"));
        QVERIFY(!f.hasResult());
    }

    void noResultForOneReadingOrAWrongOrder_data()
    {
        // A period needs two different readings, the earlier one as its start; each row breaks
        // this rule in one way.
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("only the start") << "2026-05-01"
                                        << "";
        QTest::newRow("the same reading") << "2026-05-04"
                                          << "2026-05-04";
        QTest::newRow("reversed") << "2026-05-10"
                                  << "2026-05-04";
    }
    void noResultForOneReadingOrAWrongOrder()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        Fixture f(fourDays, chargingEveryDay, mayReadings);
        f.choose(from, to);
        QVERIFY(!f.hasResult());
    }

    void threeDaysWithTheirRemainder()
    {
        Fixture f(fourDays, chargingEveryDay, mayReadings);
        f.choose("2026-05-01", "2026-05-04");
        QVERIFY(f.hasResult());
        // 3 × (5 + 1) = 18 kWh generated and 1010 − 1000 = 10 kWh on the meter give 28 kWh used.
        // Less 6 kWh of charging and no plugs, 22 kWh remain.
        QCOMPARE(f.text("reconciliationGeneration"),
                 QStringLiteral("PV vollständig: 18,00 kWh · Zählersaldo: 10,00 kWh"));
        QCOMPARE(f.text("reconciliationConsumption"),
                 QStringLiteral("Hausverbrauch einschließlich Wallboxen: 28,00 kWh"));
        QCOMPARE(f.text("reconciliationMeasured"),
                 QStringLiteral(
                     "Dokumentierte Wallboxladungen: 6,00 kWh · zusätzliche Gerätemessungen: 0,00 kWh"));
        QCOMPARE(f.text("reconciliationRemainder"),
                 QStringLiteral("Nicht durch diese Messungen erklärt: 22,00 kWh"));
        QVERIFY(!f.shows("reconciliationNegative"));
        QVERIFY(!f.shows("reconciliationUnknown"));
        QVERIFY(f.text("reconciliationNote")
                    .startsWith(QStringLiteral("Der Rest enthält ungemessene Verbraucher")));
    }

    // The charging history ends a day before the period does.
    void aMissingWallboxDayLeavesTheRemainderUnknown()
    {
        QMap<QString, double> charging = chargingEveryDay;
        // Both entries go, so that the last session is on 2 May and the sum is 2 + 2 = 4 kWh.
        // Removing 3 May alone would leave a session after the gap.
        charging.remove("2026-05-03");
        charging.remove("2026-05-04");
        Fixture f(fourDays, charging, mayReadings);
        f.choose("2026-05-01", "2026-05-04");
        QCOMPARE(f.text("reconciliationMeasured"),
                 QStringLiteral(
                     "Dokumentierte Wallboxladungen: 4,00 kWh · zusätzliche Gerätemessungen: 0,00 kWh"));
        QVERIFY(!f.shows("reconciliationRemainder"));
        QCOMPARE(f.text("reconciliationUnknown"),
                 QStringLiteral(
                     "Restbilanz unbekannt: Wallboxhistorie deckt diesen Zeitraum nicht vollständig ab."));
    }

    // A day without PV: no consumption, and with a complete charging
    // history neither the remainder nor the warning.
    void anUnknownConsumptionShowsNoRemainder()
    {
        QList<Day> gap = fourDays;
        // Index 1 is 2 May. The meter change does not depend on generation, so its 10 kWh still
        // show beside the dash.
        gap.removeAt(1);
        Fixture f(gap, chargingEveryDay, mayReadings);
        f.choose("2026-05-01", "2026-05-04");
        QCOMPARE(f.text("reconciliationGeneration"),
                 QStringLiteral("PV vollständig: — kWh · Zählersaldo: 10,00 kWh"));
        QCOMPARE(f.text("reconciliationConsumption"),
                 QStringLiteral("Hausverbrauch einschließlich Wallboxen: — kWh"));
        QVERIFY(!f.shows("reconciliationRemainder"));
        QVERIFY(!f.shows("reconciliationUnknown"));
    }

    void aRemainderJustBelowZeroWarns()
    {
        // The meter falls by 12.01 kWh, so consumption is 18 − 12.01 = 5.99 kWh; less 6 kWh of
        // charging this gives −0.01, the smallest negative value that two decimals can show.
        Fixture f(fourDays, chargingEveryDay, {reading("2026-05-01", 1000), reading("2026-05-04", 987.99)});
        f.choose("2026-05-01", "2026-05-04");
        QCOMPARE(f.text("reconciliationRemainder"),
                 QStringLiteral("Nicht durch diese Messungen erklärt: -0,01 kWh"));
        QCOMPARE(
            f.text("reconciliationNegative"),
            QStringLiteral(
                "Negativer Rest: Überlappende Messbereiche, Sitzungszuordnung und Ablesezeiten prüfen."));
    }

    // The start day's device energy counts, the end day's does not; an
    // excluded plug leaves the sum and its line but keeps its toggle.
    void devicesOverThePeriodAndTheirExclusion()
    {
        Fixture f(fourDays, chargingEveryDay, mayReadings, twoPlugs);
        // Nothing has been selected by hand, so both plugs must be selected as soon as their
        // histories are loaded.
        QCOMPARE(f.insights->selectedIDs(), (QSet<QString>{washer, dryer}));
        f.choose("2026-05-01", "2026-05-04");
        QCOMPARE(f.text("reconciliationMeasured"),
                 QStringLiteral(
                     "Dokumentierte Wallboxladungen: 6,00 kWh · zusätzliche Gerätemessungen: 15,00 kWh"));
        // Coverage is measured time over the whole period of 3 × 24 = 72 hours: 12 / 72 = 16.67 %
        // here and 6 / 72 = 8.33 % for the dryer.
        QCOMPARE(f.text("reconciliationDevice." + washer),
                 QStringLiteral("Waschmaschine: 12,00 kWh · 16,67 % Zeitabdeckung"));
        QCOMPARE(f.text("reconciliationDevice." + dryer),
                 QStringLiteral("Trockner: 3,00 kWh · 8,33 % Zeitabdeckung"));
        // 28 − 6 − 15 = 7 kWh.
        QCOMPARE(f.text("reconciliationRemainder"),
                 QStringLiteral("Nicht durch diese Messungen erklärt: 7,00 kWh"));

        auto* toggle = f.view->findChild<QCheckBox*>("exclude." + dryer);
        QVERIFY(toggle && !toggle->isChecked());
        QCOMPARE(toggle->text(),
                 QStringLiteral("Trockner misst eine Wallbox / überlappt einen anderen Messbereich "
                                "– aus Gerätesumme ausschließen"));
        toggle->click();
        QCOMPARE(f.view->excluded(), QSet<QString>{dryer});
        QCOMPARE(f.text("reconciliationMeasured"),
                 QStringLiteral(
                     "Dokumentierte Wallboxladungen: 6,00 kWh · zusätzliche Gerätemessungen: 12,00 kWh"));
        QVERIFY(!f.shows("reconciliationDevice." + dryer));
        QVERIFY(f.view->findChild<QCheckBox*>("exclude." + dryer));
        sectionScreenshot(*f.view, QStringLiteral("planning-reconciliation.png"));

        // The same pointer is clicked again, so the view has to keep this checkbox when it updates
        // after the first click; replacing it would leave the pointer dangling.
        toggle->click();
        QVERIFY(f.shows("reconciliationDevice." + dryer));
    }

    // Half of each of two days measured, across the change to summer time:
    // the share of 47 hours.
    void coverageAcrossAChangeOfClock_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("coverage");
        // 24 measured hours are divided by the real length of the two days: 24 / 48 = 50 %, 24 /
        // 47 = 51.06 % and 24 / 49 = 48.98 %. A fixed 24-hour day would give 50 % in all three
        // rows.
        QTest::newRow("ordinary days") << "2026-05-01"
                                       << "2026-05-02"
                                       << "2026-05-03"
                                       << "50,00";
        QTest::newRow("spring forward") << "2026-03-28"
                                        << "2026-03-29"
                                        << "2026-03-30"
                                        << "51,06";
        QTest::newRow("fall back") << "2026-10-24"
                                   << "2026-10-25"
                                   << "2026-10-26"
                                   << "48,98";
    }
    void coverageAcrossAChangeOfClock()
    {
        QFETCH(QString, from);
        QFETCH(QString, second);
        QFETCH(QString, to);
        QFETCH(QString, coverage);
        // No generation and no charging are given: the device line must appear without them.
        Fixture f({}, {}, {reading(from, 100), reading(to, 110)}, [&](const QString& root) {
            plugHistory(root, washer.mid(5), QStringLiteral("Waschmaschine"), from, 1000, 12);
            plugHistory(root, washer.mid(5), QStringLiteral("Waschmaschine"), second, 1000, 12);
        });
        f.choose(from, to);
        QCOMPARE(f.text("reconciliationDevice." + washer),
                 "Waschmaschine: 24,00 kWh · " + coverage + " % Zeitabdeckung");
    }

    // New readings show at once; a removed chosen reading drops the result.
    void followsTheMeterStore()
    {
        Fixture f(fourDays, chargingEveryDay, mayReadings);
        f.choose("2026-05-01", "2026-05-04");
        QVERIFY(f.hasResult());
        wait(f.meter->deleteReading(QStringLiteral("2026-05-04")));
        QVERIFY(!f.hasResult());
        // The view keeps the chosen day although its reading is gone and the picker no longer
        // lists it, so choice and entries may differ here.
        QCOMPARE(f.view->to(), QStringLiteral("2026-05-04"));
        auto* picker = f.view->findChild<QComboBox*>(QStringLiteral("reconciliationTo"));
        QCOMPARE(picker->findData(QStringLiteral("2026-05-04")), -1);
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output has to be included after it.
ENLUMO_TEST(ReconciliationViewTest)
#include "tst_ReconciliationView.moc"
