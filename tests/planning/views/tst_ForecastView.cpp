/*
 * Checks what the solar forecast page shows and what it writes back to the planning store, with
 * the clock held at one moment. The tests build a Fixture, which puts a planning file and, if
 * wanted, a cached estimate on disk, loads the store from them and hands it to the view. They then
 * reach the child widgets by object name and compare label texts, button states or the store's
 * config. A valid edit goes straight into the store, and the estimate is judged against that same
 * config, so one changed field can also withdraw the recommendation.
 */
#include "planning/PlanningDisk.h"
#include "planning/PlanningStore.h"
#include "planning/views/ForecastView.h"
#include "planning/views/SolarNumberField.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "support/Await.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <memory>

namespace {

// The one text for the different reasons to give no recommendation: a wrong age, an unusable zone,
// an invalid field or changed settings. A test that sees it therefore can't tell which condition
// failed.
const QString requirement =
    QStringLiteral("Startempfehlungen brauchen eine höchstens sechs Stunden alte Prognose mit "
                   "bestätigter Zeitzone und passenden Anlagendaten.");

// Summer time applies on this date, so 07:00 here is 05:00 UTC, three hours before the first point
// of the estimate's power curve.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(7, 0), QTimeZone("Europe/Brussels"));

PlanningConfig siteConfig()
{
    PlanningConfig config;
    config.applyConfirmedPlantRatings();
    config.latitude = 50.88;
    config.longitude = 4.7;
    config.forecastConsent = true;
    return config;
}

// The age counts back from now, so a negative one gives a fetch time in the future. The key ties
// the estimate to the given config, and later edits to the store's config make the two differ.
// Between neighbouring power points the mean gives 0.5 kWh for 10:00 to 11:00 and 1.5 kWh for
// 11:00 to 12:00, together the 2,00 kWh that freshnessBound expects.
SolarForecast estimate(const PlanningConfig& config, qint64 ageSeconds,
                       const QString& zone = QStringLiteral("Europe/Brussels"))
{
    SolarForecast forecast;
    forecast.fetched = now.addSecs(-ageSeconds);
    forecast.configKey = PlanningDisk::key(config);
    forecast.days = {{"2026-06-01", 31.456}, {"2026-06-02", 12.0}};
    forecast.watts = {
        {"2026-06-01 10:00:00", 0}, {"2026-06-01 11:00:00", 1000}, {"2026-06-01 12:00:00", 2000}};
    forecast.timezone = zone;
    return forecast;
}

// A store loaded from a planning file and, where given, a cached estimate.
struct Fixture
{
    // Declared before the view, so it is destroyed after it; the view is built on this object.
    std::unique_ptr<PlanningStore> store;
    std::unique_ptr<ForecastView> view;

    // Both files must be settled before load() reads them. Without an age the cached estimate is
    // removed, so one left by an earlier fixture in the same home can't be picked up.
    explicit Fixture(std::optional<qint64> age = 0, const QString& zone = QStringLiteral("Europe/Brussels"),
                     ForecastView::Valuation valuation = {})
    {
        const QString folder = Paths::dataDirectory();
        QDir().mkpath(folder);
        AtomicFile::write(folder + QStringLiteral("/planning.json"), siteConfig().encoded());
        if (age)
            AtomicFile::write(folder + QStringLiteral("/solar-forecast.json"),
                              estimate(siteConfig(), *age, zone).encoded());
        else
            QFile::remove(folder + QStringLiteral("/solar-forecast.json"));
        store = std::make_unique<PlanningStore>();
        TestSupport::wait(store->load());
        view = std::make_unique<ForecastView>(*store, std::move(valuation));
        // The clock hands out UTC although the estimate's times are local to its zone, so the view
        // has to convert before it compares them.
        view->setClock([] { return now.toUTC(); });
        view->resize(760, 1400);
    }

    QString text(const QString& name) const { return view->findChild<QLabel*>(name)->text(); }
    SolarNumberField* field(const QString& name) const { return view->findChild<SolarNumberField*>(name); }
    QPushButton* button(const QString& name) const { return view->findChild<QPushButton*>(name); }
};

} // namespace

class ForecastViewTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so no row sees files written
    // by another.
    void init() { TestSupport::useFreshHome(); }

    void freshnessBound_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<bool>("recommends");
        // The bound is inclusive: 6 × 3600 = 21600 seconds still recommends, and 21601 does not.
        QTest::newRow("six hours") << qint64(21600) << "Europe/Brussels" << true;
        QTest::newRow("one second more") << qint64(21601) << "Europe/Brussels" << false;
        // Fetched one minute after now; a negative age must not pass as a very fresh one.
        QTest::newRow("from the future") << qint64(-60) << "Europe/Brussels" << false;
        QTest::newRow("no zone") << qint64(0) << "" << false;
        QTest::newRow("unknown zone") << qint64(0) << "Mars/Olympus" << false;
    }
    void freshnessBound()
    {
        QFETCH(qint64, age);
        QFETCH(QString, zone);
        QFETCH(bool, recommends);
        Fixture f(age, zone);
        QCOMPARE(f.view->recommends(), recommends);
        const QString shown = f.text("startSlots");
        if (recommends) {
            QCOMPARE(shown,
                     QStringLiteral("Gerätestart 01.06.2026, 10:00: ca. 2,00 kWh erwartete PV-Erzeugung "
                                    "während der 2 h Laufzeit"));
        } else {
            QCOMPARE(shown, requirement);
        }
        // The day list is shown in every case.
        QCOMPARE(f.text("estimateDays"), QStringLiteral("2026-06-01: 31,46 kWh erwartete Gesamterzeugung\n"
                                                        "2026-06-02: 12,00 kWh erwartete Gesamterzeugung"));
    }

    void withoutAnEstimateTheBlockIsMissing()
    {
        Fixture f(std::nullopt);
        // isVisible() is false for children of a window that isn't shown, so without this call the
        // next check would pass whatever the view did.
        f.view->show();
        QVERIFY(!f.view->findChild<QWidget*>(QStringLiteral("estimate"))->isVisible());
        QVERIFY(f.button("fetchForecast")->isEnabled());
    }

    void anInvalidFieldLocksBothButtons()
    {
        Fixture f;
        QLineEdit* latitude = f.field("latitude")->edit();
        // Latitude ends at 90, so 91 is rejected: the field is reported by its German label and
        // the store keeps 50.88.
        latitude->setText(QStringLiteral("91"));
        QCOMPARE(f.view->invalidInputs(), QSet<QString>{QStringLiteral("Breitengrad")});
        QVERIFY(!f.button("saveForecastSettings")->isEnabled());
        QVERIFY(!f.button("fetchForecast")->isEnabled());
        QCOMPARE(f.text("startSlots"), requirement);
        QCOMPARE(f.store->config().latitude, 50.88);
        latitude->setText(QStringLiteral("50,9"));
        QVERIFY(f.view->invalidInputs().isEmpty());
        QVERIFY(f.button("saveForecastSettings")->isEnabled());
        // A decimal comma is accepted, and the value reaches the store without a click on the save
        // button.
        QCOMPARE(f.store->config().latitude, 50.9);
        // The estimate now belongs to other settings.
        QVERIFY(!f.view->findChild<QLabel*>(QStringLiteral("otherSettings"))->isHidden());
        QCOMPARE(f.text("startSlots"), requirement);
    }

    void aChangedTiltShowsTheOrangeLine()
    {
        Fixture f;
        QVERIFY(f.view->findChild<QLabel*>(QStringLiteral("otherSettings"))->isHidden());
        // The field's name ends in the array's id. The new tilt changes the config, so the cached
        // estimate no longer matches it.
        f.field("tilt.Haus")->edit()->setText(QStringLiteral("40"));
        QCOMPARE(f.store->config().arrays[0].tilt, 40);
        QVERIFY(!f.view->findChild<QLabel*>(QStringLiteral("otherSettings"))->isHidden());
        QCOMPARE(f.text("startSlots"), requirement);
    }

    void consentGatesTheFetch()
    {
        Fixture f;
        QVERIFY(f.button("fetchForecast")->isEnabled());
        // Setting the property changes the state without a mouse click and without naming the
        // widget's class.
        f.view->findChild<QWidget*>(QStringLiteral("forecastConsent"))->setProperty("checked", false);
        QVERIFY(!f.store->config().forecastConsent);
        QVERIFY(!f.button("fetchForecast")->isEnabled());
    }

    void thePresetSetsTheHomeSite()
    {
        Fixture f;
        PlanningConfig config = f.store->config();
        // Zero coordinates make sure that the values checked below come from the preset and not
        // from the planning file.
        config.latitude = 0;
        config.longitude = 0;
        f.store->setConfig(config);
        f.button("sitePreset")->click();
        QCOMPARE(f.store->config().latitude, 50.88);
        QCOMPARE(f.store->config().longitude, 4.7);
        QCOMPARE(f.store->config().arrays[0].tilt, 45);
        QCOMPARE(f.store->config().arrays[0].azimuth, -15);
        // The store holds -15 and the field shows -15 + 180 = 165, so the two use different zero
        // directions. Code that moves a value between them must convert it.
        QCOMPARE(f.field("azimuth.Haus")->edit()->text(), QStringLiteral("165"));
        QCOMPARE(f.field("latitude")->edit()->text(), QStringLiteral("50.88"));

        // Without a "Haus" array only the site changes.
        config = f.store->config();
        // With another id the array is no longer the preset's target, so its tilt of 30 must
        // survive while the latitude still moves from 1 to 50.88.
        config.arrays[0].id = QStringLiteral("Dach");
        config.arrays[0].tilt = 30;
        config.latitude = 1;
        f.store->setConfig(config);
        f.button("sitePreset")->click();
        QCOMPARE(f.store->config().latitude, 50.88);
        QCOMPARE(f.store->config().arrays[0].tilt, 30);
    }

    void theValuation()
    {
        Fixture open;
        QVERIFY(open.text("valuation").startsWith(QStringLiteral("Bewertung zum Grenzpreis: offen €.")));
        Fixture priced(
            0, QStringLiteral("Europe/Brussels"),
            {[](const QString& day) { return day == QStringLiteral("2026-06-01") ? 0.3 : 0.0; },
             [](std::optional<double> v) { return v ? QString::number(*v) : QStringLiteral("offen"); },
             {}});
        // Only the first forecast day has a price of 0.3, so this shows which day the view asks
        // for. The amount also shows that the shifted energy starts at 1 kWh; with 2,5 kWh it
        // becomes 2.5 × 0.3 = 0.75.
        QVERIFY(priced.text("valuation").startsWith(QStringLiteral("Bewertung zum Grenzpreis: 0.3 €.")));
        priced.field("shiftedKWh")->edit()->setText(QStringLiteral("2,5"));
        QVERIFY(priced.text("valuation").startsWith(QStringLiteral("Bewertung zum Grenzpreis: 0.75 €.")));

        // Prices that arrive later, as when the supply store loads after the
        // page was built, show at once rather than with the next minute.
        std::optional<double> price;
        // Both variables are declared before the fixture because its callbacks hold references to
        // them, so they must outlive the view.
        std::function<void()> changed;
        Fixture later(
            0, QStringLiteral("Europe/Brussels"),
            {[&price](const QString&) { return price; },
             [](std::optional<double> v) { return v ? QString::number(*v) : QStringLiteral("offen"); },
             [&changed](QObject*, std::function<void()> call) { changed = std::move(call); }});
        later.field("shiftedKWh")->edit()->setText(QStringLiteral("2"));
        QVERIFY(later.text("valuation").startsWith(QStringLiteral("Bewertung zum Grenzpreis: offen €.")));
        price = 0.25;
        // Proves that the view has registered its callback; calling an empty std::function would
        // throw. The call then makes it read the price again: 2 × 0.25 = 0.5.
        QVERIFY(changed);
        changed();
        QVERIFY(later.text("valuation").startsWith(QStringLiteral("Bewertung zum Grenzpreis: 0.5 €.")));
    }

    void screenshot()
    {
        Fixture f;
        f.view->show();
        QCoreApplication::processEvents();
        const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        // Saving an image doesn't create missing folders, so the folder has to exist first.
        QDir().mkpath(folder);
        QVERIFY(f.view->grab().save(folder + QStringLiteral("/planning-forecast.png")));
    }
};

ENLUMO_TEST(ForecastViewTest)
#include "tst_ForecastView.moc"
