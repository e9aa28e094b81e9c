/*
 * Pins how a supply component turns its value into a gross price, how it is written to and read
 * from JSON, and what a new one contains. The price table feeds components, an index and an annual
 * consumption into gross() and expects either a price or none. The JSON cases start from one valid
 * object and change a single thing in it, so a refusal can be traced to that change. The worked
 * prices rest on the default coefficient, quota and VAT rate, which the last case fixes.
 */
#include "SupplyFixtures.h"
#include "core/DataError.h"
#include "supply/SupplyComponent.h"
#include "support/TestRegistry.h"

#include <QJsonDocument>
#include <QTest>
#include <cmath>
#include <limits>

using Optional = std::optional<double>;
// Needed so that QTest columns and QFETCH can carry these types in a QVariant. The macro
// specialises a Qt template and therefore has to stand outside every namespace.
Q_DECLARE_METATYPE(SupplyComponent)
Q_DECLARE_METATYPE(Optional)

using SupplyFixtures::part;

namespace {

// The value, cap and floor are in cents per kWh, whereas gross() answers in euros, hence the
// division by 100 in the expected prices. With inclusive set to false, VAT is added on top.
SupplyComponent indexed(double value, bool inclusive, Optional cap = {}, Optional floor = {})
{
    SupplyComponent c = part(QStringLiteral("energy"), SupplyKind::indexed, value);
    c.inclusive = inclusive;
    c.cap = cap;
    c.floor = floor;
    return c;
}

// Up to 20000 kWh a year cost 0.05 each, and what lies above costs `upper`. An absent `upper`
// gives a tier that is only half filled in.
SupplyComponent tiered(Optional upper)
{
    SupplyComponent c = part(QStringLiteral("excise"), SupplyKind::kWh, 0.05);
    c.annualTierKWh = 20000;
    c.upperTierValue = upper;
    return c;
}

// A valid object with a value, a cap and a floor but no tier, for the JSON cases to alter. Each
// call creates a component with a new id, so two results are not equal to each other.
QJsonObject fullComponentJson()
{
    SupplyComponent c = indexed(5.0, false, 26.5, 1.0);
    c.annualTierKWh = std::nullopt;
    return c.toJson();
}

} // namespace

class SupplyComponentTest : public QObject
{
    Q_OBJECT

private slots:
    // An absent expected price means that the price is unknown, which is different from a price of
    // zero. Taken together the rows fix the order of the rule: a missing value ends it, then a
    // tier decides, and only then does the kind.
    void grossFollowsThePriceRule_data()
    {
        QTest::addColumn<SupplyComponent>("component");
        QTest::addColumn<Optional>("index");
        QTest::addColumn<Optional>("annual");
        QTest::addColumn<Optional>("expected");
        const double inf = std::numeric_limits<double>::infinity();

        // Index and consumption are both given here, so the missing value alone must be what
        // prevents a price, whatever the kind.
        for (SupplyKind kind : SupplyKinds::all()) {
            QTest::addRow("no value, %s", qPrintable(SupplyKinds::rawValue(kind)))
                << part(QStringLiteral("x"), kind, std::nullopt) << Optional(100) << Optional(1000)
                << Optional();
        }
        // 100 kWh lie far below the limit and the upper value is known, yet the base value is
        // missing, so there is still no price.
        SupplyComponent tierWithoutValue = tiered(0.06);
        tierWithoutValue.value = std::nullopt;
        QTest::newRow("no value with a tier")
            << tierWithoutValue << Optional() << Optional(100) << Optional();

        // 0.075 × 100 + 5.0 is 12.5 ct net, and 6 % VAT makes it 13.25 ct, or 0.1325 € per kWh.
        QTest::newRow("worked example, BELIX 100") << indexed(5.0, false, 26.5) << Optional(100) << Optional()
                                                   << Optional(1.06 * (0.075 * 100 + 5.0) / 100);
        // 0.075 × 400 + 5.0 is 35 ct net and 37.1 ct gross, which the cap cuts to 26.5 ct.
        QTest::newRow("worked example, BELIX 400 capped")
            << indexed(5.0, false, 26.5) << Optional(400) << Optional() << Optional(0.265);
        // A missing index must not be taken for 0. At an index of 0, the next row, the fixed 5.0
        // ct remain and give 0.053 € with VAT.
        QTest::newRow("indexed without a month")
            << indexed(5.0, false) << Optional() << Optional() << Optional();
        QTest::newRow("indexed at BELIX 0")
            << indexed(5.0, false) << Optional(0) << Optional() << Optional(1.06 * 5.0 / 100);
        // 25.5 ct net is 27.03 ct gross: the cap compares with the gross price.
        QTest::newRow("cap against the gross price")
            << indexed(25.5, false, 26.5) << Optional(0) << Optional() << Optional(0.265);
        // The cap is applied first and the floor last. 5 ct pass the cap of 10 and are raised to
        // 12; in the next row 30 ct are cut to 10 and then raised to 12.
        QTest::newRow("floor above the cap wins, low price")
            << indexed(5.0, true, 10, 12) << Optional(0) << Optional() << Optional(0.12);
        QTest::newRow("floor above the cap wins, high price")
            << indexed(30.0, true, 10, 12) << Optional(0) << Optional() << Optional(0.12);
        // 0.075 × -100 + 1.0 is -6.5 ct, which the floor lifts to 2 ct. Without a floor the price
        // would be negative.
        QTest::newRow("negative index under a floor")
            << indexed(1.0, true, std::nullopt, 2.0) << Optional(-100) << Optional() << Optional(0.02);

        // A quota of 0.4 certificates at 70 € is 28 €, with VAT 29.68 €. Divided by 1000 that is
        // 0.02968 € per kWh.
        SupplyComponent certificate = part(QStringLiteral("renewable"), SupplyKind::quota, 70.0);
        certificate.inclusive = false;
        QTest::newRow("certificate worked example")
            << certificate << Optional() << Optional() << Optional(0.02968);

        // The rate is set to 21 % on purpose: if it were applied to an inclusive price, the result
        // would be 0.1452.
        SupplyComponent inclusiveKWh = part(QStringLiteral("grid"), SupplyKind::kWh, 0.12);
        inclusiveKWh.vat = 0.21;
        QTest::newRow("inclusive ignores vat") << inclusiveKWh << Optional() << Optional() << Optional(0.12);
        SupplyComponent annual = part(QStringLiteral("fee"), SupplyKind::annual, 53.0);
        annual.inclusive = false;
        QTest::newRow("annual with vat") << annual << Optional() << Optional() << Optional(53.0 * 1.06);
        QTest::newRow("capacity") << part(QStringLiteral("pv"), SupplyKind::capacity, 37.1) << Optional()
                                  << Optional() << Optional(37.1);
        QTest::newRow("feed") << part(QStringLiteral("feed"), SupplyKind::feed, 0.04) << Optional()
                              << Optional() << Optional(0.04);

        // The consumption decides how much of each rate enters the price. 15000 kWh stay under the
        // limit and cost 0.05. Of 40000 kWh, half lie above it, so the mean of 0.05 and 0.06
        // results, 0.055.
        QTest::newRow("tier, below") << tiered(0.06) << Optional() << Optional(15000) << Optional(0.05);
        QTest::newRow("tier, twice the limit")
            << tiered(0.06) << Optional() << Optional(40000) << Optional(0.5 * 0.05 + 0.5 * 0.06);
        // Zero consumption has no shares to form and would divide by zero, so the lower rate
        // applies. A negative, infinite, undefined or absent consumption gives no price at all.
        QTest::newRow("tier, no consumption") << tiered(0.06) << Optional() << Optional(0) << Optional(0.05);
        QTest::newRow("tier, negative") << tiered(0.06) << Optional() << Optional(-1) << Optional();
        QTest::newRow("tier, infinite") << tiered(0.06) << Optional() << Optional(inf) << Optional();
        QTest::newRow("tier, not a number")
            << tiered(0.06) << Optional() << Optional(std::nan("")) << Optional();
        QTest::newRow("tier, absent consumption") << tiered(0.06) << Optional() << Optional() << Optional();
        // Even at 100 kWh, where the upper rate would not matter, a tier that lacks it gives no
        // price.
        QTest::newRow("tier without upper value")
            << tiered(std::nullopt) << Optional() << Optional(100) << Optional();
        // An indexed component without an index would have no price, but the tier is looked at
        // first. Half of 5.0 and half of 7.0 give 6.0, not divided by 100, since the kind plays no
        // part.
        SupplyComponent tieredIndex = indexed(5.0, true);
        tieredIndex.annualTierKWh = 20000;
        tieredIndex.upperTierValue = 7.0;
        QTest::newRow("tier beats the kind") << tieredIndex << Optional() << Optional(40000) << Optional(6.0);
    }
    void grossFollowsThePriceRule()
    {
        QFETCH(SupplyComponent, component);
        QFETCH(Optional, index);
        QFETCH(Optional, annual);
        QFETCH(Optional, expected);
        const Optional price = component.gross(index, annual);
        // Comes first because QCOMPARE leaves the function on a mismatch. After it, both sides
        // hold a number or neither does, and the dereference below is valid.
        QCOMPARE(price.has_value(), expected.has_value());
        if (expected)
            QVERIFY2(std::fabs(*price - *expected) < 1e-12, qPrintable(QString::number(*price, 'g', 17)));
    }

    void jsonRoundTripsAndLeavesOutAbsentValues()
    {
        SupplyComponent c = part(QStringLiteral("energy"), SupplyKind::indexed, std::nullopt);
        const QJsonObject json = c.toJson();
        for (const char* key : {"value", "cap", "floor", "annualTierKWh", "upperTierValue"})
            QVERIFY2(!json.contains(QLatin1String(key)), key);
        // The 13 keys are the required ones, the same that jsonRefuses_data() removes one by one.
        // Absent optional values get no key, not a null.
        QCOMPARE(json.size(), 13);
        QCOMPARE(json.value(QStringLiteral("id")).toString(), c.id.toString(QUuid::WithoutBraces).toUpper());
        QCOMPARE(json.value(QStringLiteral("kind")).toString(), QStringLiteral("Indexiert (ct/kWh)"));
        QCOMPARE(SupplyComponent::fromJson(json), c);

        // Compares the JSON and not the objects, so a field lost in reading would show as a
        // missing key.
        const QJsonObject full = fullComponentJson();
        QCOMPARE(SupplyComponent::fromJson(full).toJson(), full);
    }

    void jsonReadsNullAsAbsentAndDropsUnknownKeys()
    {
        QJsonObject json = fullComponentJson();
        // An optional value may be null in the file and then counts as absent. A required key may
        // not, as the row "null register" shows.
        json.insert(QStringLiteral("value"), QJsonValue::Null);
        json.insert(QStringLiteral("cap"), QJsonValue::Null);
        json.insert(QStringLiteral("extra"), 1);
        // A lower-case id is accepted on reading and comes out in upper case when written again.
        json.insert(QStringLiteral("id"), json.value(QStringLiteral("id")).toString().toLower());
        const SupplyComponent c = SupplyComponent::fromJson(json);
        QVERIFY(!c.value);
        QVERIFY(!c.cap);
        QCOMPARE(c.floor, Optional(1.0));
        QVERIFY(!c.toJson().contains(QStringLiteral("extra")));
        QCOMPARE(c.toJson().value(QStringLiteral("id")).toString(),
                 json.value(QStringLiteral("id")).toString().toUpper());
    }

    void jsonRefuses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("replacement"); // undefined removes the key
        for (const char* key : {"id", "code", "name", "from", "until", "source", "category", "kind",
                                "coefficient", "quota", "vat", "inclusive", "register"})
            QTest::addRow("missing %s", key) << QString::fromLatin1(key) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("null register") << "register" << QJsonValue(QJsonValue::Null);
        // The raw texts are matched letter for letter. A different case, or just a part of the
        // text as in "kWh", is refused and not guessed at.
        QTest::newRow("kind in other case") << "kind" << QJsonValue(QStringLiteral("€/KWh"));
        QTest::newRow("category in other case") << "category" << QJsonValue(QStringLiteral("energie"));
        QTest::newRow("unknown kind") << "kind" << QJsonValue(QStringLiteral("kWh"));
        QTest::newRow("value as text") << "value" << QJsonValue(QStringLiteral("5"));
        QTest::newRow("inclusive as number") << "inclusive" << QJsonValue(1);
        QTest::newRow("short id") << "id" << QJsonValue(QStringLiteral("6F1C2B9E"));
        QTest::newRow("braced id") << "id"
                                   << QJsonValue(QStringLiteral("{6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B1}"));
    }
    void jsonRefuses()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, replacement);
        QJsonObject json = fullComponentJson();
        if (replacement.isUndefined())
            json.remove(key);
        else
            json.insert(key, replacement);
        QVERIFY_THROWS_EXCEPTION(DataError, SupplyComponent::fromJson(json));
    }

    // These texts are what the JSON holds, so changing one would make stored components
    // unreadable. The comparison also fixes the order in which all() lists them.
    void rawValuesAreExact()
    {
        QStringList kinds;
        for (SupplyKind kind : SupplyKinds::all())
            kinds << SupplyKinds::rawValue(kind);
        QCOMPARE(kinds, (QStringList{"€/kWh", "Indexiert (ct/kWh)", "€/Zertifikat", "€/Jahr", "€/kVA/Jahr",
                                     "Einspeisung €/kWh"}));
        QStringList categories;
        for (SupplyCategory category : SupplyCategories::all())
            categories << SupplyCategories::rawValue(category);
        QCOMPARE(categories, (QStringList{"Energie", "Netz", "Steuern", "Fixkosten"}));
        QVERIFY(!SupplyKinds::fromRaw(QStringLiteral("€/jahr")));
    }

    // Two new components differ in their id, which is what tells components with the same content
    // apart.
    void defaultsOfANewComponent()
    {
        const SupplyComponent a;
        const SupplyComponent b;
        QVERIFY(a.id != b.id);
        QCOMPARE(a.from, QStringLiteral("2026-10-01"));
        QCOMPARE(a.until, QStringLiteral("2027-10-01"));
        QCOMPARE(a.source, QStringLiteral("Manuell"));
        QCOMPARE(a.register_, QStringLiteral("Eintarif"));
        QCOMPARE(a.coefficient, 0.075);
        QCOMPARE(a.quota, 0.4);
        QCOMPARE(a.vat, 0.06);
        QVERIFY(a.inclusive && !a.value && !a.cap && !a.floor);
    }
};

ENLUMO_TEST(SupplyComponentTest)
#include "tst_SupplyComponent.moc"
