/*
 * Checks three kinds of tariff data: the archive of historical cards, the annual contracts with
 * their monthly rates, and the personal cards. Small builders make a valid object, each data row
 * bends it through a stored function, and the test compares the resulting price or the message of
 * the thrown MeterError. Prices are in euros per kWh while their parts are in cents, so results
 * are divided by 100. The annual model is also completed from a BELIX series and a given day,
 * which prices open months and continues the rates up to the month before that day.
 */
#include "core/MeterError.h"
#include "economics/AnnualCOCITER.h"
#include "economics/HistoricalCOCITER.h"
#include "economics/PVPersonalTariff.h"
#include "support/TestEnvironment.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <functional>
#include <limits>

using HistoricalChange = std::function<void(HistoricalCOCITER&)>;
using AnnualChange = std::function<void(AnnualCOCITER&)>;
using CardsChange = std::function<void(QList<PVPersonalTariff>&)>;
// QtTest keeps column values in QVariant, so the function types need a metatype before addColumn
// and QFETCH can use them. The macro has to stand outside every namespace.
Q_DECLARE_METATYPE(HistoricalChange)
Q_DECLARE_METATYPE(AnnualChange)
Q_DECLARE_METATYPE(CardsChange)

namespace {

// Sources under this prefix pass the checks. The rows named "foreign source" swap in another host
// to make them fail.
const QString web = QStringLiteral("https://lieferant.home.arpa/");
// Has the form of a SHA-256 digest in hex, 64 digits long, which is enough here because the tests
// compare no file with it.
const QString digest(64, QLatin1Char('a'));
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// Turns a validation into a comparable string: the message if a MeterError was thrown, an empty
// string if the check passed. Other exceptions pass through and fail the test, so a row that
// expects QString() means "accepted".
QString failure(const std::function<void()>& check)
{
    try {
        check();
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

// Builds a complete formula card. The energy part is (0.1 * 200 + 2) * 1.06 = 23.32 ct; with 3 ct
// for renewables that makes 26.32 ct, or 0.2632 per kWh.
HistoricalCOCITER::Row card(const QString& month)
{
    HistoricalCOCITER::Row row;
    row.month = month;
    row.source = web + "karte.pdf";
    row.sha256 = digest;
    row.coefficient = 0.1;
    row.constant = 2;
    row.index = 200;
    row.vat = 0.06;
    row.renewableCT = 3;
    // Has to come last, since calculated() reads the fields set above. A row that changes one of
    // them later must renew the price as well, or validation reports a mismatch.
    row.price = row.calculated();
    return row;
}

// Two neighbouring months, so that a row can break one card and show by the month in the message
// which card was rejected.
HistoricalCOCITER archive()
{
    HistoricalCOCITER result;
    result.version = 2;
    result.retrieved = "2026-07-15";
    result.rows = {card("2024-03"), card("2024-04")};
    return result;
}

SupplyIndex belix(const QString& month, double value)
{
    return {month, value, "Test", "2026-01-02", false};
}

// The end day is exclusive: a contract until 2024-06-15 may be followed by one that starts on that
// same day.
AnnualCOCITER::Contract contract(const QString& start, const QString& end)
{
    AnnualCOCITER::Contract result;
    result.start = start;
    result.end = end;
    // Keeps the year and month of the ISO date, so "2023-06-15" gives "2023-06".
    result.cardMonth = start.left(7);
    result.source = web + "vertrag.pdf";
    result.sha256 = digest;
    result.kind = "variabel";
    result.coefficient = 0.1;
    result.constant = 2;
    return result;
}

// A rate without a price counts as open and has to carry a reason. The contractStart ties it to
// its contract and therefore must equal that contract's start.
AnnualCOCITER::Rate openRate(const QString& month, const QString& start, double vat = 0.06)
{
    AnnualCOCITER::Rate rate;
    rate.month = month;
    rate.contractStart = start;
    rate.reason = "BELIX fehlt";
    rate.renewableCT = 3;
    rate.vat = vat;
    return rate;
}

// Turns an open rate into a priced one: the reason goes, energy and price come in. With the
// default of 27 ct the price is (3 + 27) / 100 = 0.30.
AnnualCOCITER::Rate pricedRate(const QString& month, const QString& start, double energy = 27)
{
    AnnualCOCITER::Rate rate = openRate(month, start);
    rate.reason.clear();
    rate.energyCT = energy;
    // The 3 repeats renewableCT from openRate(). Both must change together, because validation
    // compares the price with the sum of its parts.
    rate.price = (3 + energy) / 100;
    return rate;
}

// The two rates sit in the first and last month of the contract. Both months are only partly
// covered, from the 15th and up to the 15th, and both are still valid.
AnnualCOCITER model()
{
    AnnualCOCITER result;
    result.version = 2;
    result.retrieved = "2026-07-15";
    result.contracts = {contract("2023-06-15", "2024-06-15")};
    result.rates = {pricedRate("2023-06", "2023-06-15"), pricedRate("2024-06", "2023-06-15")};
    return result;
}

// Confirmed cards are held to stricter rules than drafts: they need evidence in source and their
// periods may not overlap. Each call yields a card with an id of its own.
PVPersonalTariff confirmedCard(const QString& from, const QString& until)
{
    PVPersonalTariff result;
    result.from = from;
    result.until = until;
    result.source = "Vertrag 4711";
    result.confirmed = true;
    return result;
}

// Returns a pointer into the list of the given model, so that model must stay alive and unchanged
// while the pointer is used. The result is null when the month is absent.
const AnnualCOCITER::Rate* rateOf(const AnnualCOCITER& resolved, const QString& month)
{
    for (const auto& rate : resolved.rates)
        if (rate.month == month)
            return &rate;
    return nullptr;
}

} // namespace

// QtTest runs the private slots as tests and feeds each one from the slot of the same name ending
// in _data, once per row.
class PVTariffsTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() before every data row, so no row sees files left by an earlier one.
    void init() { TestSupport::useFreshHome(); }

    void archivePrice_data()
    {
        QTest::addColumn<HistoricalChange>("change");
        QTest::addColumn<double>("expected"); // negative: no price
        QTest::newRow("formula") << HistoricalChange([](HistoricalCOCITER&) {}) << 0.2632;
        // The formula has priority: with index, coefficient and constant present, the fixed 40 ct
        // are ignored.
        QTest::newRow("formula before fixed price")
            << HistoricalChange([](HistoricalCOCITER& a) { a.rows[0].fixedCT = 40; }) << 0.2632;
        // A fixed price is already gross, so the VAT of 1.5 has no effect: 30 + 3 = 33 ct.
        QTest::newRow("fixed price without VAT") << HistoricalChange([](HistoricalCOCITER& a) {
            a.rows[0].index.reset();
            a.rows[0].fixedCT = 30;
            a.rows[0].vat = 1.5;
        }) << 0.33;
        // The floor is applied first and the cap last: 23.32 rises to 30, then falls to 20, and 20
        // + 3 gives 23 ct. Both limits act on the energy part after VAT, before renewables are
        // added.
        QTest::newRow("cap wins over a higher floor") << HistoricalChange([](HistoricalCOCITER& a) {
            a.rows[0].floorCT = 30;
            a.rows[0].capCT = 20;
        }) << 0.23;
        QTest::newRow("no formula, no fixed price")
            << HistoricalChange([](HistoricalCOCITER& a) { a.rows[0].constant.reset(); }) << -1.0;
    }
    void archivePrice()
    {
        QFETCH(HistoricalChange, change);
        QFETCH(double, expected);
        HistoricalCOCITER a = archive();
        change(a);
        const auto price = a.rows[0].calculated();
        QCOMPARE(price.has_value(), expected >= 0);
        // The value may only be read when there is one; for rows that expect no price the
        // comparison above is the whole check.
        if (price)
            QVERIFY(qAbs(*price - expected) < 1e-12);
    }

    void archiveChecks_data()
    {
        QTest::addColumn<HistoricalChange>("change");
        QTest::addColumn<QString>("message");
        QTest::newRow("valid") << HistoricalChange([](HistoricalCOCITER&) {}) << QString();
        QTest::newRow("version 3") << HistoricalChange([](HistoricalCOCITER& a) { a.version = 3; })
                                   << "Historische COCITER-Referenz ungültig.";
        QTest::newRow("no rows") << HistoricalChange([](HistoricalCOCITER& a) { a.rows.clear(); })
                                 << "Historische COCITER-Referenz ungültig.";
        // Two faults at once fix the order of the checks: the duplicate month is reported for the
        // archive as a whole, before the digest of the first card is looked at.
        QTest::newRow("duplicate month before a bad row") << HistoricalChange([](HistoricalCOCITER& a) {
            a.rows[0].sha256 = "x";
            a.rows[1].month = "2024-03";
        }) << "Historische COCITER-Referenz ungültig.";
        // The message quotes the month exactly as stored, without padding "2024-4" to "2024-04".
        QTest::newRow("foreign source, month as stored") << HistoricalChange([](HistoricalCOCITER& a) {
            a.rows[1].source = "https://example.org/karte.pdf";
            a.rows[1].month = "2024-4";
        }) << "Ungültige historische Tarifkarte: 2024-4";
        QTest::newRow("negative VAT") << HistoricalChange([](HistoricalCOCITER& a) { a.rows[0].vat = -0.01; })
                                      << "Ungültige historische Tarifkarte: 2024-03";
        // The archive sets no upper limit of 1 on VAT, unlike annual rates and personal cards. The
        // price is recalculated so that the row tests VAT alone.
        QTest::newRow("VAT 1.5 accepted") << HistoricalChange([](HistoricalCOCITER& a) {
            a.rows[0].vat = 1.5;
            a.rows[0].price = a.rows[0].calculated();
        }) << QString();
        QTest::newRow("price missing")
            << HistoricalChange([](HistoricalCOCITER& a) { a.rows[1].price.reset(); })
            << "Historischer Preis fehlt trotz vollständiger Formel: 2024-04";
        // The tolerance lies between the two deviations tried here: 2e-7 is rejected, while 5e-8
        // further down is accepted.
        QTest::newRow("price off") << HistoricalChange([](HistoricalCOCITER& a) { *a.rows[0].price += 2e-7; })
                                   << "Historischer Preis stimmt nicht mit Quellenformel überein: 2024-03";
        QTest::newRow("price within tolerance")
            << HistoricalChange([](HistoricalCOCITER& a) { *a.rows[0].price += 5e-8; }) << QString();
        // Without the coefficient no price can be derived, and no fixed price steps in. A stored
        // price that nothing backs is reported as a mismatch.
        QTest::newRow("price without card")
            << HistoricalChange([](HistoricalCOCITER& a) { a.rows[0].coefficient.reset(); })
            << "Historischer Preis stimmt nicht mit Quellenformel überein: 2024-03";
    }
    void archiveChecks()
    {
        QFETCH(HistoricalChange, change);
        QFETCH(QString, message);
        HistoricalCOCITER a = archive();
        change(a);
        const HistoricalCOCITER before = a;
        QCOMPARE(failure([&] { a.validated(); }), message);
        QCOMPARE(a, before);
        // Reading does not validate: even the rejected archives must survive the trip through JSON
        // unchanged.
        QCOMPARE(HistoricalCOCITER::fromJson(a.toJson()), a);
    }

    void modelChecks_data()
    {
        QTest::addColumn<AnnualChange>("change");
        QTest::addColumn<QString>("message");
        const QString start = "2023-06-15";
        QTest::newRow("valid") << AnnualChange([](AnnualCOCITER&) {}) << QString();
        // A model without contracts and rates is valid, whereas an archive without rows is not.
        QTest::newRow("empty document") << AnnualChange([](AnnualCOCITER& m) {
            m.contracts.clear();
            m.rates.clear();
        }) << QString();
        QTest::newRow("duplicate rate")
            << AnnualChange([start](AnnualCOCITER& m) { m.rates.append(pricedRate("2023-06", start)); })
            << "Ungültige Jahresvertrags-Annahme.";
        QTest::newRow("foreign source")
            << AnnualChange([](AnnualCOCITER& m) { m.contracts[0].source = "https://example.org/"; })
            << "Ungültige Jahresvertrags-Zuordnung.";
        QTest::newRow("touching contracts") << AnnualChange([](AnnualCOCITER& m) {
            m.contracts.prepend(contract("2024-06-15", "2025-06-15"));
        }) << QString();
        // Prepending puts the later contract first, so the overlap of one day must be found
        // whatever the order of the list.
        QTest::newRow("overlap, later one listed first") << AnnualChange([](AnnualCOCITER& m) {
            m.contracts.prepend(contract("2024-06-14", "2025-06-15"));
        }) << "Überlappende Vertragszeiträume.";
        QTest::newRow("month before the contract")
            << AnnualChange([start](AnnualCOCITER& m) { m.rates.append(pricedRate("2023-05", start)); })
            << "Ungültiger Jahresvertrags-Monat.";
        QTest::newRow("month after the contract")
            << AnnualChange([start](AnnualCOCITER& m) { m.rates.append(pricedRate("2024-07", start)); })
            << "Ungültiger Jahresvertrags-Monat.";
        // As the end is exclusive, a contract that ends on 2024-06-01 has no day in June, and the
        // existing rate for 2024-06 falls outside it.
        QTest::newRow("end on the first of the month")
            << AnnualChange([](AnnualCOCITER& m) { m.contracts[0].end = "2024-06-01"; })
            << "Ungültiger Jahresvertrags-Monat.";
        // A VAT of 1.0 is the highest value allowed. The stored price still fits, because its
        // parts are gross and the price check does not involve VAT.
        QTest::newRow("VAT 1.0") << AnnualChange([](AnnualCOCITER& m) { m.rates[0].vat = 1.0; }) << QString();
        QTest::newRow("VAT 1.01") << AnnualChange([](AnnualCOCITER& m) { m.rates[0].vat = 1.01; })
                                  << "Ungültiger Jahresvertrags-Monat.";
        // Only an empty reason is refused; a single space passes, since the text is not trimmed.
        QTest::newRow("open month, blank reason") << AnnualChange([start](AnnualCOCITER& m) {
            m.rates.append(openRate("2023-07", start));
            m.rates.last().reason = " ";
        }) << QString();
        QTest::newRow("open month, empty reason") << AnnualChange([start](AnnualCOCITER& m) {
            m.rates.append(openRate("2023-07", start));
            m.rates.last().reason.clear();
        }) << "Offener Monat ohne Begründung.";
        // An open month may not hold half a price: energy without a price is refused with the same
        // message as a missing reason.
        QTest::newRow("open month with energy") << AnnualChange([start](AnnualCOCITER& m) {
            m.rates.append(openRate("2023-07", start));
            m.rates.last().energyCT = 20;
        }) << "Offener Monat ohne Begründung.";
        QTest::newRow("price off") << AnnualChange([](AnnualCOCITER& m) { m.rates[0].price = 0.31; })
                                   << "Preisbestandteile stimmen nicht überein.";
    }
    void modelChecks()
    {
        QFETCH(AnnualChange, change);
        QFETCH(QString, message);
        AnnualCOCITER m = model();
        change(m);
        QCOMPARE(failure([&] { m.validated(); }), message);
        QCOMPARE(AnnualCOCITER::fromJson(m.toJson()), m);
    }

    void completion_data()
    {
        QTest::addColumn<AnnualChange>("change");
        QTest::addColumn<QString>("month");
        QTest::addColumn<double>("energy"); // negative: stays open
        QTest::addColumn<QString>("reason");
        // Builds a model with one open month under a contract from 2022 to 2025, long enough for
        // all months tried below. An empty cap means that the contract has none.
        const auto indexed = [](double belixValue, const QString& month, std::optional<double> cap) {
            return AnnualChange([=](AnnualCOCITER& m) {
                m.contracts = {contract("2022-01-01", "2025-01-01")};
                m.contracts[0].capCT = cap;
                m.rates = {openRate(month, "2022-01-01")};
                Q_UNUSED(belixValue);
            });
        };
        QTest::newRow("formula 2024-04") << indexed(200, "2024-04", {}) << "2024-04" << 23.32 << QString();
        // The formula gives (0.1 * 400 + 2) * 1.06 = 44.52 ct. From 2022-07 to 2023-03 the result
        // is 26.5 ct although the contract's cap is 20; in the months just outside, 2022-06 and
        // 2023-04, that cap applies and gives 20.
        QTest::newRow("crisis cap 2022-10")
            << indexed(400, "2022-10", 20.0) << "2022-10" << 26.5 << QString();
        QTest::newRow("crisis edge 2022-07")
            << indexed(400, "2022-07", 20.0) << "2022-07" << 26.5 << QString();
        QTest::newRow("crisis edge 2023-03")
            << indexed(400, "2023-03", 20.0) << "2023-03" << 26.5 << QString();
        QTest::newRow("contract cap 2023-04")
            << indexed(400, "2023-04", 20.0) << "2023-04" << 20.0 << QString();
        QTest::newRow("contract cap 2022-06")
            << indexed(400, "2022-06", 20.0) << "2022-06" << 20.0 << QString();
        QTest::newRow("no BELIX month") << indexed(0, "2024-05", {}) << "2024-05" << -1.0 << "BELIX fehlt";
        QTest::newRow("cap over floor") << AnnualChange([](AnnualCOCITER& m) {
            m.contracts = {contract("2022-01-01", "2025-01-01")};
            m.contracts[0].floorCT = 30;
            m.contracts[0].capCT = 25;
            m.rates = {openRate("2024-04", "2022-01-01")};
        }) << "2024-04" << 25.0 << QString();
        // The fixed price contains the VAT of the contract's first month. It is taken out and the
        // VAT of the open month put in: 30 / 1.21 * 1.06 is about 26.28 ct. No index is needed, so
        // the missing value for 2024-05 does not matter.
        QTest::newRow("fixed price, reference VAT") << AnnualChange([](AnnualCOCITER& m) {
            m.contracts = {contract("2022-01-01", "2025-01-01")};
            m.contracts[0].fixedCT = 30;
            m.rates = {pricedRate("2022-01", "2022-01-01"), openRate("2024-05", "2022-01-01", 0.06)};
            m.rates[0].vat = 0.21;
        }) << "2024-05" << 30 / 1.21 * 1.06 << QString();
    }
    void completion()
    {
        QFETCH(AnnualChange, change);
        QFETCH(QString, month);
        QFETCH(double, energy);
        QFETCH(QString, reason);
        AnnualCOCITER m = model();
        change(m);
        // The formula rows take their index from here. There is deliberately no entry for 2024-05,
        // which keeps that month open in the row "no BELIX month".
        const QList<SupplyIndex> series = {belix("2022-06", 400), belix("2022-07", 400),
                                           belix("2022-10", 400), belix("2023-03", 400),
                                           belix("2023-04", 400), belix("2024-04", 200)};
        const AnnualCOCITER resolved = m.resolving(series, "2024-07-10");
        // Looked up by month and not by position, because resolving() sorts the rates and can
        // append later months.
        const auto* rate = rateOf(resolved, month);
        QVERIFY(rate);
        QCOMPARE(rate->reason, reason);
        QCOMPARE(rate->price.has_value(), energy >= 0);
        if (energy >= 0) {
            QVERIFY(qAbs(*rate->energyCT - energy) < 1e-9);
            QVERIFY(qAbs(*rate->price - (energy + 3) / 100) < 1e-12);
        }
    }

    // Follows one contract past its last rate. The rates are given out of order, with a gap at
    // 2024-02, to show that the result is sorted and the gap stays.
    void continuation()
    {
        AnnualCOCITER m;
        m.version = 1;
        m.retrieved = "2024-01-01";
        m.contracts = {contract("2023-04-01", "2025-04-01")};
        m.rates = {pricedRate("2024-01", "2023-04-01"), openRate("2024-03", "2023-04-01", 0.21),
                   pricedRate("2023-12", "2023-04-01")};
        // Differs from the 3 ct of the other rates, so the checks on April can tell which rate the
        // new months were copied from: the latest one, 2024-03.
        m.rates[1].renewableCT = 2.5;
        QVERIFY(failure([&] { m.validated(); }).isEmpty());
        const AnnualCOCITER resolved = m.resolving({belix("2024-04", 100)}, "2024-07-10");
        QStringList months;
        for (const auto& rate : resolved.rates)
            months << rate.month;
        // No month before the latest rate is added; the running month stays out.
        QCOMPARE(months, (QStringList{"2023-12", "2024-01", "2024-03", "2024-04", "2024-05", "2024-06"}));
        // Safe to dereference, as the comparison of the months above ends the test if one is
        // absent.
        const auto* april = rateOf(resolved, "2024-04");
        QCOMPARE(april->vat, 0.21);
        QCOMPARE(april->renewableCT, 2.5);
        QCOMPARE(april->index, std::optional<double>(100));
        // The index of 100 gives 0.1 * 100 + 2 = 12 ct net, and with the inherited VAT of 21 %
        // 14.52 ct.
        QVERIFY(qAbs(*april->energyCT - 12 * 1.21) < 1e-9);
        // May has no index, so the month is added but stays open, with the fixed reason for
        // continued months.
        const auto* may = rateOf(resolved, "2024-05");
        QCOMPARE(may->reason, AnnualCOCITER::continuationReason);
        QVERIFY(!may->price && !may->energyCT && !may->index);
        // A priced rate is never touched.
        QCOMPARE(*rateOf(resolved, "2024-01"), m.rates[0]);
        QVERIFY(failure([&] { resolved.validated(); }).isEmpty());
    }

    void invalidSeriesLeavesTheModel()
    {
        AnnualCOCITER m = model();
        m.rates.append(openRate("2023-07", "2023-06-15"));
        // A value for the running month fails the series check.
        const QList<SupplyIndex> series = {belix("2023-07", 100), belix("2024-07", 100)};
        // The series is refused as a whole: 2023-07 stays open although its own value would be
        // usable.
        QCOMPARE(m.resolving(series, "2024-07-10"), m);
        const AnnualCOCITER empty = [] {
            AnnualCOCITER e;
            e.retrieved = "2024-01-01";
            return e;
        }();
        // Without contracts there is nothing to price or continue, so even a valid series changes
        // nothing.
        QCOMPARE(empty.resolving({belix("2023-07", 100)}, "2024-07-10"), empty);
    }

    void cardPrice_data()
    {
        QTest::addColumn<bool>("indexed");
        QTest::addColumn<double>("fixed");
        QTest::addColumn<double>("floor"); // negative: none
        QTest::addColumn<double>("cap");
        QTest::addColumn<QString>("day");
        QTest::addColumn<double>("expected"); // negative: no price
        // Uses the defaults of a new card: (0.075 * 100 + 5) * 1.06 = 13.25 ct, plus 2.968 ct for
        // renewables, gives 16.218 ct. The day only selects the month of the index.
        QTest::newRow("indexed default") << true << 0.0 << -1.0 << -1.0 << "2024-03-31" << 0.16218;
        // A fixed price needs no index, so a day far outside the series still has one: 30 + 2.968
        // = 32.968 ct.
        QTest::newRow("fixed") << false << 30.0 << -1.0 << -1.0 << "2030-01-01" << 0.32968;
        QTest::newRow("indexed, month missing") << true << 0.0 << -1.0 << -1.0 << "2024-04-01" << -1.0;
        QTest::newRow("indexed, not finite") << true << 0.0 << -1.0 << -1.0 << "2024-05-01" << -1.0;
        // Same order as in the archive: 30 stays above the floor of 20, the cap cuts it to 18, and
        // 18 + 2.968 gives 20.968 ct.
        QTest::newRow("cap over floor") << false << 30.0 << 20.0 << 18.0 << "2024-03-01" << 0.20968;
        QTest::newRow("floor") << false << 10.0 << 20.0 << -1.0 << "2024-03-01" << 0.22968;
    }
    void cardPrice()
    {
        QFETCH(bool, indexed);
        QFETCH(double, fixed);
        QFETCH(double, floor);
        QFETCH(double, cap);
        QFETCH(QString, day);
        QFETCH(double, expected);
        PVPersonalTariff c;
        c.indexed = indexed;
        c.fixedGrossCT = fixed;
        if (floor >= 0)
            c.floorGrossCT = floor;
        if (cap >= 0)
            c.capGrossCT = cap;
        const auto price = c.price(day, {belix("2024-03", 100), belix("2024-05", notANumber)});
        QCOMPARE(price.has_value(), expected >= 0);
        if (price)
            QVERIFY(qAbs(*price - expected) < 1e-12);
    }

    void cardChecks_data()
    {
        QTest::addColumn<CardsChange>("change");
        QTest::addColumn<QString>("message");
        const QString bad = "Persönliche Tarifkarte: Datum, Preis und Beleg prüfen.";
        const QString overlap = "Bestätigte persönliche Tarife überschneiden sich.";
        QTest::newRow("touching") << CardsChange([](QList<PVPersonalTariff>&) {}) << QString();
        QTest::newRow("empty list") << CardsChange([](QList<PVPersonalTariff>& l) { l.clear(); })
                                    << QString();
        // The second card also has an invalid VAT, yet the duplicate id is reported, so ids are
        // checked before the contents of the cards.
        QTest::newRow("duplicate id first") << CardsChange([](QList<PVPersonalTariff>& l) {
            l[1].id = l[0].id;
            l[1].vat = 2;
            l[0].until = "2023-06-30";
        }) << "Doppelte persönliche Tarifkarte.";
        QTest::newRow("fresh card") << CardsChange([](QList<PVPersonalTariff>& l) {
            l.append(PVPersonalTariff());
        }) << bad;
        QTest::newRow("from equals until")
            << CardsChange([](QList<PVPersonalTariff>& l) { l[0].until = l[0].from; }) << bad;
        QTest::newRow("VAT 1.2") << CardsChange([](QList<PVPersonalTariff>& l) { l[0].vat = 1.2; }) << bad;
        QTest::newRow("floor above cap") << CardsChange([](QList<PVPersonalTariff>& l) {
            l[0].floorGrossCT = 20;
            l[0].capGrossCT = 18;
        }) << bad;
        // The cards here are not indexed and do not use the coefficient, but it must be finite all
        // the same.
        QTest::newRow("unused coefficient not finite")
            << CardsChange([](QList<PVPersonalTariff>& l) { l[0].coefficient = notANumber; }) << bad;
        QTest::newRow("blank evidence")
            << CardsChange([](QList<PVPersonalTariff>& l) { l[0].source = " \n\t"; }) << bad;
        // A draft may lack evidence; only confirmation makes it mandatory.
        QTest::newRow("blank evidence, unconfirmed") << CardsChange([](QList<PVPersonalTariff>& l) {
            l[0].source = " \n";
            l[0].confirmed = false;
        }) << QString();
        // The until day is exclusive, so moving the start from 07-01 to 06-30 creates an overlap
        // of one day. The swap shows that the order of the list does not matter.
        QTest::newRow("overlap, listed in reverse") << CardsChange([](QList<PVPersonalTariff>& l) {
            l[1].from = "2023-06-30";
            std::swap(l[0], l[1]);
        }) << overlap;
        QTest::newRow("overlap with a draft") << CardsChange([](QList<PVPersonalTariff>& l) {
            l[1].from = "2023-06-30";
            l[1].confirmed = false;
        }) << QString();
    }
    void cardChecks()
    {
        QFETCH(CardsChange, change);
        QFETCH(QString, message);
        QList<PVPersonalTariff> cards = {confirmedCard("2023-01-01", "2023-07-01"),
                                         confirmedCard("2023-07-01", "2024-01-01")};
        change(cards);
        QCOMPARE(failure([&] { PVPersonalTariff::validate(cards); }), message);
        // NaN is unequal to itself and has no form in JSON, so the card with such a coefficient is
        // left out of the round trip.
        for (const auto& c : cards)
            if (std::isfinite(c.coefficient))
                QCOMPARE(PVPersonalTariff::fromJson(c.toJson()), c);
    }

    // The price rows above rely on these defaults; changing one here means recalculating their
    // expected values.
    void cardDefaults()
    {
        const PVPersonalTariff c;
        QVERIFY(!c.id.isNull() && c.id != PVPersonalTariff().id);
        QVERIFY(c.from.isEmpty() && c.until.isEmpty() && c.source.isEmpty() && !c.confirmed && !c.indexed);
        QCOMPARE(c.coefficient, 0.075);
        QCOMPARE(c.constantNetCT, 5.0);
        QCOMPARE(c.vat, 0.06);
        QCOMPARE(c.renewableGrossCT, 2.968);
        QVERIFY(!c.capGrossCT && !c.floorGrossCT);
        // An unset limit is left out of the JSON altogether, which keeps "no cap" distinct from a
        // cap of 0.
        QVERIFY(!c.toJson().contains("capGrossCT"));
    }
};

// The moc file below belongs at the end of this source, because Q_OBJECT stands in a .cpp file and
// the generated code needs the complete class.
ENLUMO_TEST(PVTariffsTest)
#include "tst_PVTariffs.moc"
