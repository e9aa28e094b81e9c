/*
 * Types into the lifetime editor's fields as a user would, then checks two results: the record in
 * the investment store and the labels the editor shows. Each test builds its own Editor, which
 * writes the first plant to the store before creating the view on that plant's id, so no state
 * passes between tests. Fields and labels are found by object name, so renaming a widget in the
 * editor breaks these lookups. Expected amounts are worked out from an investment of 10000 and an
 * annual cost of 100.
 */
#include "EconomicsViewFixtures.h"
#include "core/NumberText.h"
#include "economics/views/PVLifetimeEditor.h"
#include "support/TestRegistry.h"

#include <QToolButton>
#include <cmath>

using namespace EconomicsViews;

namespace {

// Member order matters: the store reference binds to the fixture, and the view, declared last, is
// destroyed first, while the store it was given still exists.
struct Editor
{
    StoreFixture fixture;
    PVInvestmentStore& store = *fixture.store;
    std::unique_ptr<PVLifetimeEditor> view;

    // The setup callback runs after the base amounts are set and before the plant is stored, so it
    // can override them and the view is built on the changed plant.
    explicit Editor(const std::function<void(PVInvestment&)>& setup = {})
    {
        // The list is edited locally and takes effect only through setPlants. Index 0 requires the
        // fixture to supply at least one plant.
        QList<PVInvestment> plants = store.plants();
        plants[0].investment = 10000;
        plants[0].annualCost = 100;
        if (setup)
            setup(plants[0]);
        store.setPlants(plants);
        view = std::make_unique<PVLifetimeEditor>(store, plants[0].id);
        view->resize(760, 700);
        view->findChild<QToolButton*>("lifetimeToggle")->click();
        view->show();
        QCoreApplication::processEvents();
    }
    PVInvestment plant() const { return store.plants().first(); }
    QLineEdit* field(const QString& name) const { return view->findChild<QLineEdit*>(name); }
    // Visibility is asked relative to the view, so the answer doesn't depend on whether the window
    // itself is on screen.
    bool shows(const QString& name) const { return view->findChild<QLabel*>(name)->isVisibleTo(view.get()); }
    // A hidden label yields an empty string, so comparing with an expected text also proves that
    // the label is shown.
    QString line(const QString& name) const { return shows(name) ? text(view.get(), name) : QString(); }
    // Invalid means both that the message appears and that the depreciation result is gone.
    bool invalid() const { return shows("lifetimeInvalid") && !shows("lifetimeDepreciation"); }
};

} // namespace

// The lifetime editor bound to a plant of the investment store.
class PVLifetimeEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void aPlantWithoutAssumptionsShowsTheDefaults()
    {
        Editor e;
        // Opening the editor must not write a record; the defaults below are only displayed.
        QVERIFY(!e.plant().lifetime);
        // The doubled ampersand is Qt's escape for a literal one, since a single one would mark a
        // shortcut key.
        QCOMPARE(e.view->findChild<QToolButton*>("lifetimeToggle")->text(),
                 QStringLiteral("Kalkulatorische Abschreibung && Stromgestehungskosten"));
        const QStringList shown = {
            e.field("lifetimeYears")->text(),           e.field("lifetimeDiscount")->text(),
            e.field("lifetimeFirstYear")->text(),       e.field("lifetimeDegradation")->text(),
            e.field("lifetimeReplacementCost")->text(), e.field("lifetimeReplacementYear")->text()};
        QCOMPARE(shown, (QStringList{"20", "0", "", "0,5", "0", "12"}));
        QCOMPARE(e.field("lifetimeFirstYear")->placeholderText(), QStringLiteral("Bitte angeben"));
        QCOMPARE(e.field("lifetimeYears")->width(), 70);
        // 10000 / 20 years = 500. The annuity below is the same because the default rate is 0,
        // where the usual annuity formula would divide zero by zero.
        QCOMPARE(e.line("lifetimeDepreciation"),
                 QStringLiteral("Lineare kalkulatorische Abschreibung: 500,00\u00A0€/Jahr"));
        QCOMPARE(e.line("lifetimeAnnuity"),
                 QStringLiteral("Kapitalannuität inklusive kalkulatorischem Zins: 500,00\u00A0€/Jahr"));
        // A missing yield is incomplete rather than invalid: the hint replaces the LCOE, while the
        // depreciation stays visible.
        QVERIFY(e.shows("lifetimeHint"));
        QVERIFY(!e.shows("lifetimeLCOE"));
        QVERIFY(!e.shows("lifetimeInvalid"));
        QVERIFY(e.view->findChild<QLabel*>("lifetimeMethodLink")->isEnabled());

        // The first keystroke stores the whole record: the defaults and the value.
        QLineEdit* firstYear = e.field("lifetimeFirstYear");
        type(firstYear, "1000");
        PVLifetimeAssumptions expected;
        expected.firstYearKWh = 1000;
        QCOMPARE(e.plant().lifetime, expected);
        // The same widget must survive the store update, or the user would lose the cursor in the
        // middle of typing.
        QCOMPARE(e.field("lifetimeFirstYear"), firstYear);
        QVERIFY(!e.shows("lifetimeHint"));
        QVERIFY(e.shows("lifetimeLCOE"));
        screenshot(*e.view, "lifetime-editor.png");

        // Clearing the field empties only the yield; the record itself remains.
        type(firstYear, "");
        QCOMPARE(e.plant().lifetime->firstYearKWh, std::nullopt);
        QVERIFY(e.shows("lifetimeHint"));
        QVERIFY(!e.shows("lifetimeLCOE"));
    }

    void aZeroRateGivesPlainSumsAndTheReplacementCountsOnce()
    {
        Editor e;
        // Without degradation each year yields the full 1000 kWh, which keeps the sums below
        // simple.
        type(e.field("lifetimeDegradation"), "0");
        type(e.field("lifetimeFirstYear"), "1000");
        // 10 000 € + 20 × 100 € over 20 × 1000 kWh.
        QCOMPARE(e.line("lifetimeLCOE"), QStringLiteral("Stromgestehungskosten (LCOE): 60,00 ct/kWh"));
        QCOMPARE(e.line("lifetimePresent"),
                 QStringLiteral("Barwert aller Kosten: 12.000,00\u00A0€ · abgezinste Erzeugung: 20.000 kWh"));
        // The default replacement year 12 lies within the 20 years, so the cost is added once:
        // 12000 + 1500 = 13500.
        type(e.field("lifetimeReplacementCost"), "1500");
        QCOMPARE(e.line("lifetimePresent"),
                 QStringLiteral("Barwert aller Kosten: 13.500,00\u00A0€ · abgezinste Erzeugung: 20.000 kWh"));

        // Typed as "5,0": the text stays as typed while the record changes.
        QLineEdit* rate = e.field("lifetimeDiscount");
        type(rate, "5,0");
        QCOMPARE(e.field("lifetimeDiscount"), rate);
        QCOMPARE(rate->text(), QStringLiteral("5,0"));
        QCOMPARE(e.plant().lifetime->discountPercent, 5.0);
        // The investment is not discounted, while the replacement is discounted over 12 years, to
        // about 835.26. The annuity checked at the end covers the investment alone and leaves the
        // replacement out.
        double costs = 10000 + 1500 / std::pow(1.05, 12);
        double energy = 0;
        // Counting starts at 1, so even the first year is discounted: its 100 of costs count as
        // about 95.24.
        for (int t = 1; t <= 20; ++t) {
            costs += 100 / std::pow(1.05, t);
            energy += 1000 / std::pow(1.05, t);
        }
        QCOMPARE(e.line("lifetimePresent"), QStringLiteral("Barwert aller Kosten: ") +
                                                NumberText::german(costs, 2) +
                                                QStringLiteral("\u00A0€ · abgezinste Erzeugung: ") +
                                                NumberText::german(energy, 0) + QStringLiteral(" kWh"));
        // 10 000 × 0,05 / (1 − 1,05^−20) = 802,43
        QCOMPARE(e.line("lifetimeAnnuity"),
                 QStringLiteral("Kapitalannuität inklusive kalkulatorischem Zins: 802,43\u00A0€/Jahr"));
    }

    // Each row changes one field and leaves the others at their defaults, so the outcome depends
    // on that value alone.
    void valuesOutsideTheRules_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("life 0") << "lifetimeYears"
                                << "0" << false;
        QTest::newRow("life 61") << "lifetimeYears"
                                 << "61" << false;
        QTest::newRow("life 60") << "lifetimeYears"
                                 << "60" << true;
        QTest::newRow("rate negative") << "lifetimeDiscount"
                                       << "-1" << false;
        QTest::newRow("rate 31") << "lifetimeDiscount"
                                 << "31" << false;
        QTest::newRow("degradation negative") << "lifetimeDegradation"
                                              << "-0,1" << false;
        QTest::newRow("degradation 21") << "lifetimeDegradation"
                                        << "21" << false;
        QTest::newRow("replacement negative") << "lifetimeReplacementCost"
                                              << "-1" << false;
        QTest::newRow("replacement year 0") << "lifetimeReplacementYear"
                                            << "0" << false;
        QTest::newRow("replacement year 61") << "lifetimeReplacementYear"
                                             << "61" << false;
        // Year 25 exceeds the default life of 20 but is accepted because the replacement cost is
        // 0. The row above shows that 61 is refused even without a cost.
        QTest::newRow("replacement year beyond life, no cost") << "lifetimeReplacementYear"
                                                               << "25" << true;
        // A typed zero is invalid, unlike an empty yield, which only brings up the hint.
        QTest::newRow("yield 0") << "lifetimeFirstYear"
                                 << "0" << false;
        QTest::newRow("yield negative") << "lifetimeFirstYear"
                                        << "-5" << false;
    }

    void valuesOutsideTheRules()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        Editor e;
        type(e.field(field), typed);
        // Even a refused value leaves a record in the store; validity decides what is shown, not
        // whether something is stored.
        QVERIFY(e.plant().lifetime); // stored as typed, no clamping
        QCOMPARE(e.invalid(), !accepted);
        if (!accepted)
            QCOMPARE(e.line("lifetimeInvalid"),
                     QStringLiteral("Bitte Eingaben prüfen: positive Erzeugung, "
                                    "Lebensdauer 1–60 Jahre, Ersatzjahr innerhalb der "
                                    "Lebensdauer."));
    }

    void aReplacementBeyondTheLifeCountsOnlyWithACost()
    {
        Editor e;
        type(e.field("lifetimeYears"), "10");
        QVERIFY(!e.invalid()); // year 12, cost 0
        type(e.field("lifetimeReplacementCost"), "800");
        QVERIFY(e.invalid());
        // A replacement in the last year of life is still allowed: year 10 with a life of 10.
        type(e.field("lifetimeReplacementYear"), "10");
        QVERIFY(!e.invalid());
    }

    void anInvalidSettingElsewhereInThePlant_data()
    {
        QTest::addColumn<int>("fault");
        QTest::newRow("investment") << 0;
        QTest::newRow("commissioning day") << 1;
        QTest::newRow("self-use share") << 2;
        QTest::newRow("fallback price") << 3;
        QTest::newRow("scenario") << 4;
    }

    // Nothing is typed here: the lifetime fields keep their defaults, so the message must come
    // from the plant's other settings as soon as the view is built.
    void anInvalidSettingElsewhereInThePlant()
    {
        QFETCH(int, fault);
        Editor e([fault](PVInvestment& plant) {
            switch (fault) {
            case 0:
                plant.investment = -1;
                break;
            case 1:
                // February has no 30th, even in a leap year such as 2024.
                plant.commissioned = "2024-02-30";
                break;
            case 2:
                plant.selfUse = 1.5;
                break;
            case 3:
                plant.fallbackPrice = 11;
                break;
            default:
                plant.scenarios = QList<PVScenario>{PVScenario(plant, " ")};
            }
        });
        QVERIFY(e.invalid());
    }
};

// The moc output is included after the class because a Q_OBJECT class defined in a source file
// needs its meta-object code compiled in the same unit.
ENLUMO_TEST(PVLifetimeEditorTest)
#include "tst_PVLifetimeEditor.moc"
