/*
 * Checks the spoken description of an energy chart: its axis ranges, its count of missing values,
 * and its German wording. Series go into EnergyChartAccessibility, whose makeChartDescriptor()
 * gives a ChartDescription; the tests read its fields, its formatting functions and finally its
 * whole text. A point without a value counts as missing, while a value that is not finite is left
 * out without being counted.
 */
#include "core/Dates.h"
#include "support/TestRegistry.h"
#include "ui/ChartDescription.h"

#include <QTest>
#include <limits>

namespace {

using Series = EnergyChartAccessibility::Series;

QDateTime at(QDate day)
{
    return Dates::startOfDay(day);
}

// The x axis carries dates as seconds since the epoch in a double, so expected bounds are built
// from the same start of day as the points.
double seconds(QDate day)
{
    return double(at(day).toSecsSinceEpoch());
}

} // namespace

// Lets QVariant, and with it the test table, hold a list of series. It stands outside the unnamed
// namespace because the macro specialises a Qt template.
Q_DECLARE_METATYPE(QList<Series>)

class ChartDescriptionTest : public QObject
{
    Q_OBJECT

private slots:
    void rangesAndMissingValues_data()
    {
        QTest::addColumn<QList<Series>>("series");
        QTest::addColumn<double>("xLower");
        QTest::addColumn<double>("xUpper");
        QTest::addColumn<double>("yLower");
        QTest::addColumn<double>("yUpper");
        QTest::addColumn<int>("missing");
        QTest::addColumn<QList<int>>("plotted");

        const QDate d1(2026, 3, 5), d2(2026, 3, 6);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("no series") << QList<Series>{} << 0.0 << 1.0 << 0.0 << 1.0 << 0 << QList<int>{};
        // The last column has one count per series: a series without points still appears, with 0,
        // and does not drop out of the list.
        QTest::newRow("series without points")
            << QList<Series>{{"PV Haus", {}}} << 0.0 << 1.0 << 0.0 << 1.0 << 0 << QList<int>{0};
        QTest::newRow("all values absent") << QList<Series>{{"PV Haus", {{at(d1), {}}, {at(d2), {}}}}}
                                           << seconds(d1) << seconds(d2) << 0.0 << 1.0 << 2 << QList<int>{0};
        // The y axis reaches at least to 1: values of 0.25 and 0.5 give 0 to 1, not 0 to 0.5.
        QTest::newRow("small positive") << QList<Series>{{"PV Haus", {{at(d1), 0.5}, {at(d2), 0.25}}}}
                                        << seconds(d1) << seconds(d2) << 0.0 << 1.0 << 0 << QList<int>{2};
        // The lower bound stays at 0 although the smallest value is 2.
        QTest::newRow("positive") << QList<Series>{{"PV Haus", {{at(d1), 5.0}, {at(d2), 2.0}}}} << seconds(d1)
                                  << seconds(d2) << 0.0 << 5.0 << 0 << QList<int>{2};
        // A negative value pulls the lower bound below 0, here to exactly -3.5 with no rounding.
        QTest::newRow("negative") << QList<Series>{{"Rest", {{at(d1), -3.5}, {at(d2), 2.0}}}} << seconds(d1)
                                  << seconds(d2) << -3.5 << 2.0 << 0 << QList<int>{2};
        // One date alone would give an x range of no width, so the upper bound moves on by one
        // second.
        QTest::newRow("single date") << QList<Series>{{"PV Haus", {{at(d1), 1.0}}}} << seconds(d1)
                                     << seconds(d1) + 1 << 0.0 << 1.0 << 0 << QList<int>{1};
        QTest::newRow("not finite: neither plotted nor missing")
            << QList<Series>{{"PV Haus", {{at(d1), nan}, {at(d2), inf}}}} << seconds(d1) << seconds(d2) << 0.0
            << 1.0 << 0 << QList<int>{0};
        // Gaps add up over the series, 2 + 2 = 4, and one point is left in each. The x axis runs
        // to the third day, and the y axis to 4, the larger of the two remaining values.
        QTest::newRow("two series, two gaps each")
            << QList<Series>{{"PV Haus", {{at(d1), {}}, {at(d2), {}}, {at(d2.addDays(1)), 4.0}}},
                             {"PV Atelier", {{at(d1), 1.0}, {at(d2), {}}, {at(d2.addDays(1)), {}}}}}
            << seconds(d1) << seconds(d2.addDays(1)) << 0.0 << 4.0 << 4 << QList<int>{1, 1};
    }
    void rangesAndMissingValues()
    {
        QFETCH(QList<Series>, series);
        QFETCH(int, missing);
        QFETCH(QList<int>, plotted);
        const ChartDescription description =
            EnergyChartAccessibility{"PV-Erzeugung", "kWh", series}.makeChartDescriptor();
        QCOMPARE(description.title, QString("PV-Erzeugung"));
        QCOMPARE(description.xAxis.title, QString("Datum"));
        QCOMPARE(description.yAxis.title, QString("kWh"));
        // QTEST compares with the column of that name in the current row, so the bounds need no
        // QFETCH of their own.
        QTEST(description.xAxis.lower, "xLower");
        QTEST(description.xAxis.upper, "xUpper");
        QTEST(description.yAxis.lower, "yLower");
        QTEST(description.yAxis.upper, "yUpper");
        QCOMPARE(description.summary, QString("Erfasste Werte in kWh. %1 fehlende Werte sind ausgelassen und "
                                              "bedeuten nicht null.")
                                          .arg(missing));
        // Points per series are counted in the order of the input, which the expected list relies
        // on too.
        QList<int> counts;
        for (const auto& entry : description.series)
            counts << int(entry.points.size());
        QCOMPARE(counts, plotted);
    }

    void valuesAndDatesAreDescribedInGermanOnTheBrusselsCalendar()
    {
        ChartDescription description;
        description.unit = "kWh";
        // Decimals appear as needed, up to three in these cases: 12.5 gives one, 2 gives none and
        // 1/3 is cut to 0,333. The comma separates decimals and the dot groups thousands.
        QCOMPARE(description.describeValue(12.5), QString("12,5 kWh"));
        QCOMPARE(description.describeValue(2), QString("2 kWh"));
        QCOMPARE(description.describeValue(1.0 / 3), QString("0,333 kWh"));
        QCOMPARE(description.describeValue(-1234.5), QString("-1.234,5 kWh"));
        // 23:30 UTC on 4 March is 5 March in Brussels, still 4 March in New York.
        const QDateTime lateEvening = QDateTime::fromString("2026-03-04T23:30:00Z", Qt::ISODate);
        QCOMPARE(ChartDescription::describeDate(double(lateEvening.toSecsSinceEpoch())),
                 QString("5. März 2026"));
    }

    void textReadsAsOneDescription()
    {
        const QDate d1(2026, 3, 5), d2(2026, 3, 6);
        const auto description = EnergyChartAccessibility{
            "PV-Erzeugung",
            "kWh",
            {{"PV Haus", {{at(d1), 12.5}, {at(d2), {}}}},
             {"PV Atelier", {}}}}.makeChartDescriptor();
        // The y axis runs from 0 to 12,5, but the series names its own range, which with a single
        // value starts and ends at 12,5. The absent value of 6 March still extends the date range
        // and is counted as the 1 missing value.
        QCOMPARE(
            description.text(),
            QString(
                "PV-Erzeugung. Erfasste Werte in kWh. 1 fehlende Werte sind ausgelassen und bedeuten nicht "
                "null. Datum von 5. März 2026 bis 6. März 2026. kWh von 0 kWh bis 12,5 kWh. PV Haus: 1 Werte "
                "von 12,5 kWh bis 12,5 kWh. PV Atelier: keine Werte."));
    }
};

ENLUMO_TEST(ChartDescriptionTest)
#include "tst_ChartDescription.moc"
