/*
 * Tests how PVFerraris turns neighbouring meter readings into periods with a kept share of the
 * generation, and how that share then lowers a plant's income. The table-driven test covers one
 * period per row, built from two start readings, optional user readings and ten fixed days of
 * generation. The second test feeds the periods it finds into the adjustment, so it depends on
 * both steps working together.
 */
#include "core/Dates.h"
#include "economics/PVFerraris.h"
#include "support/TestRegistry.h"

#include <QTest>
#include <limits>

namespace {

// Expected note for a period that could be settled. It must match the produced text exactly, and a
// fraction goes with it.
const QString closed = "Abgeschlossen; Erzeugung [Von, Bis), morgendliche Ablesung angenommen. Überschuss "
                       "proportional auf beide Anlagen und Tage verteilt.";

MeterReading reading(const QString& day, double value, bool newMeter = false)
{
    return {day, value, {}, newMeter};
}

// Consecutive days with the same generation; an empty optional leaves that plant without a value.
// The start date must parse, because the result is dereferenced unchecked.
QList<EnergyRow> rows(const QString& from, int days, std::optional<double> house,
                      std::optional<double> studio)
{
    QList<EnergyRow> result;
    for (int i = 0; i < days; ++i) {
        EnergyRow row;
        row.date = Dates::parse(from)->addDays(i);
        row.house = house;
        row.studio = studio;
        result.append(row);
    }
    return result;
}

} // namespace

class PVFerrarisTest : public QObject
{
    Q_OBJECT

private slots:
    void periods_data()
    {
        QTest::addColumn<QList<MeterReading>>("starts");
        QTest::addColumn<QList<MeterReading>>("readings");
        QTest::addColumn<QString>("studioCommissioned");
        QTest::addColumn<QString>("note");
        QTest::addColumn<double>("fraction"); // negative: none
        // Ten days of 2 + 1 kWh: 30 kWh generated before the closing morning.
        const QList<MeterReading> none;
        // The meter falls by 6 while 30 kWh are generated, so (30 - 6) / 30 = 0.8 is kept.
        QTest::newRow("kept share") << QList{reading("2024-03-01", 100), reading("2024-03-11", 94)} << none
                                    << "2024-01-01" << closed << 0.8;
        // The later reading comes first, so the result may not depend on list order. A rising
        // meter gives the full share, capped at 1.
        QTest::newRow("forward meter") << QList{reading("2024-03-11", 120), reading("2024-03-01", 100)}
                                       << none << "2024-01-01" << closed << 1.0;
        // The studio counts only from 6 March: 10 * 2 + 5 * 1 = 25 kWh, and (25 - 10) / 25 = 0.6.
        QTest::newRow("studio commissioned inside")
            << QList{reading("2024-03-01", 100), reading("2024-03-11", 90)} << none << "2024-03-06" << closed
            << 0.6;
        // The fall of 30.005 exceeds the 30 kWh by 0.005, which is still accepted and clamped to
        // 0. The next row exceeds it by 0.02 and is refused.
        QTest::newRow("within tolerance") << QList{reading("2024-03-01", 100), reading("2024-03-11", 69.995)}
                                          << none << "2024-01-01" << closed << 0.0;
        QTest::newRow("contradiction")
            << QList{reading("2024-03-01", 100), reading("2024-03-11", 69.98)} << none << "2024-01-01"
            << "Zählersaldo und Erzeugung widersprechen sich" << -1.0;
        QTest::newRow("closing on a new meter")
            << QList{reading("2024-03-01", 100), reading("2024-03-11", 5, true)} << none << "2024-01-01"
            << "Zählerwechsel: keine sichere Saldierung" << -1.0;
        QTest::newRow("opening new meter counts not")
            << QList{reading("2024-03-01", 100, true), reading("2024-03-11", 100)}
            << QList{reading("2024-03-01", 0, true)} << "2024-01-01" << closed << 1.0;
        // A new meter on the closing day blocks the period even when only the user's readings
        // report it, not the start readings.
        QTest::newRow("user reading of a new meter")
            << QList{reading("2024-03-01", 100), reading("2024-03-11", 100)}
            << QList{reading("2024-03-11", 0, true)} << "2024-01-01"
            << "Zählerwechsel: keine sichere Saldierung" << -1.0;
        QTest::newRow("same day") << QList{reading("2024-03-01", 100), reading("2024-03-01", 100)} << none
                                  << "2024-01-01"
                                  << "Ungültiger oder zu langer Ablesezeitraum" << -1.0;
        // Closing on 12 March needs generation for 11 March too, but the rows end on 10 March.
        QTest::newRow("rows missing")
            << QList{reading("2024-03-01", 100), reading("2024-03-12", 100)} << none << "2024-01-01"
            << "Erzeugungsdaten unvollständig" << -1.0;
    }
    void periods()
    {
        QFETCH(QList<MeterReading>, starts);
        QFETCH(QList<MeterReading>, readings);
        QFETCH(QString, studioCommissioned);
        QFETCH(QString, note);
        QFETCH(double, fraction);
        const QList<PVInvestment> plants = {PVInvestment("house", "2020-01-01"),
                                            PVInvestment("studio", studioCommissioned)};
        const auto found =
            PVFerraris::periods(starts, readings, rows("2024-03-01", 10, 2, 1), plants, QDate(2024, 3, 31));
        // The size comes first because the next checks index the list.
        QCOMPARE(found.size(), qsizetype(1));
        QCOMPARE(found[0].note, note);
        QCOMPARE(found[0].fraction.has_value(), fraction >= 0);
        if (fraction >= 0)
            QVERIFY(qAbs(*found[0].fraction - fraction) < 1e-9);
    }

    void endKeyAndAdjustment()
    {
        const QList<MeterReading> starts = {reading("2024-03-01", 100), reading("2024-03-11", 94),
                                            reading("2024-03-21", 94), reading("2024-04-01", 94)};
        const QList<PVInvestment> plants = {PVInvestment("house", "2020-01-01")};
        const auto found =
            PVFerraris::periods(starts, {}, rows("2024-03-01", 10, 3, {}), plants, QDate(2024, 3, 20));
        // The closing day may be the day after `through`, no later.
        QCOMPARE(found.size(), qsizetype(2));
        QCOMPARE(found[1].note, QString("Erzeugungsdaten unvollständig"));

        PVResult result;
        // One day before the periods, one in the settled period and one in the unresolved period.
        for (const QString& day : {"2024-02-29", "2024-03-01", "2024-03-12"})
            result.points.append(PVReturn{day, 2, 0.5, 0});
        result.payback = "2024-02-29";
        PVInvestment plant("house", "2020-01-01");
        plant.selfUse = 0.9;
        plant.investment = 1;
        const PVResult adjusted = PVFerraris::adjusting(result, plant, found);
        QCOMPARE(adjusted.points[0].income, 2.0);
        // The kept share 0.8 is below the self-use of 0.9, so income shrinks by 0.8 / 0.9, from 2
        // to about 1.78.
        QVERIFY(qAbs(adjusted.points[1].income - 2 * 0.8 / 0.9) < 1e-12);
        QCOMPARE(adjusted.points[2].income, 2.0);
        // Balances are rebuilt from minus the investment, adding income less cost day by day: -1 +
        // 1.5 + 1.28 + 1.5, about 3.28.
        QVERIFY(qAbs(adjusted.points[2].balance - (-1 + 1.5 + (2 * 0.8 / 0.9 - 0.5) + 1.5)) < 1e-12);
        QVERIFY(adjusted.ferrarisUnresolved);
        // A point in an unresolved period makes the payback date uncertain, so it is dropped.
        QVERIFY(!adjusted.payback);
        QVERIFY(qAbs(adjusted.ferrarisReduction - (2 - 2 * 0.8 / 0.9)) < 1e-12);

        // With no self-use the ratio 0.8 / 0 would be undefined; income must stay as it was.
        plant.selfUse = 0;
        const PVResult untouched = PVFerraris::adjusting(result, plant, {found[0]});
        QCOMPARE(untouched.points[1].income, 2.0);
        QVERIFY(!untouched.ferrarisUnresolved);
        QCOMPARE(untouched.payback, std::optional<QString>("2024-02-29"));
    }
};

ENLUMO_TEST(PVFerrarisTest)
#include "tst_PVFerraris.moc"
