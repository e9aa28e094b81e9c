/*
 * Checks the figures above and inside the charts: summary tiles, the running total, the text for a
 * pointed-at instant, axis marks and labels, and the chart descriptions. Rows built by day() or
 * month() go directly into the free functions of OverviewFigures, and the results are compared as
 * display text, points or indexes. A recurring rule is that an absent value stays distinct from
 * zero: it is skipped, shown as a dash or counted as missing. No slot depends on another.
 */
#include "OverviewFixtures.h"
#include "core/Dates.h"
#include "overview/OverviewFigures.h"
#include "support/TestRegistry.h"
#include "ui/EnergyPalette.h"
#include "ui/EnergyText.h"

#include <QTest>

using OverviewFixtures::day;
using namespace OverviewFigures;

namespace {

// Joins title, formatted value and note so that one comparison covers the text of all tiles and
// their order. The colour is not included and is checked separately.
QStringList texts(const QList<Tile>& tiles)
{
    QStringList result;
    for (const Tile& tile : tiles)
        result << tile.title + ": " + energy(tile.value) + " kWh / " + tile.note;
    return result;
}

// A period of `days` days with its plant day counts.
EnergyRow month(QDate start, std::optional<double> house, std::optional<double> studio, int days = 31,
                int houseDays = 31, int studioDays = 31)
{
    // The wallbox value is a known zero. The plant day counts do not follow from the values: with
    // an absent studio value studioDays stays 31 unless the caller passes 0.
    return EnergyRow{.date = start,
                     .house = house,
                     .studio = studio,
                     .wallbox = 0.0,
                     .days = days,
                     .houseDays = houseDays,
                     .studioDays = studioDays};
}

} // namespace

class OverviewFiguresTest : public QObject
{
    Q_OBJECT

private slots:
    // House sums 10.5 + 1200 = 1210.5 over two days. The studio's measured 0.0 still counts as a
    // day, giving 7.25 over three days, printed as 7,3. The total of 1217.75 includes the studio
    // value of 2 May although the house is unknown that day, and so is marked incomplete.
    void tilesSumKnownValuesAndCountTheirDays()
    {
        const QList<EnergyRow> rows{
            day(QDate(2025, 5, 1), 10.5, 4.25, 0.0),
            day(QDate(2025, 5, 2), std::nullopt, 3.0, 12.0), // PV Haus unknown
            day(QDate(2025, 5, 3), 1200.0, 0.0, 0.0),
        };
        QCOMPARE(texts(tiles(rows)),
                 (QStringList{
                     "PV Haus: 1.210,5 kWh / 2 Tage mit Messwert",
                     "PV Atelier: 7,3 kWh / 3 Tage mit Messwert",
                     "Gesamterzeugung: 1.217,8 kWh / Summe bekannter Werte · unvollständig",
                     "Wallboxen · erfasst: 12,0 kWh / Alt + Tesla · nach Sitzungsstart",
                 }));
        QCOMPARE(tiles(rows)[0].color, EnergyPalette::house());
        QCOMPARE(tiles(rows)[3].color, EnergyPalette::wallbox());

        // The missing wallbox value does not affect the completeness note, which concerns the two
        // PV sources alone.
        const QList<EnergyRow> complete{day(QDate(2025, 5, 1), 1.0, 1.0, std::nullopt)};
        QCOMPARE(tiles(complete)[2].note, QString("Beide PV-Quellen vollständig"));
        QCOMPARE(energy(tiles(complete)[3].value), QString("—")); // outside the wallbox history
    }

    void tilesOfAnEmptyPeriod()
    {
        // With no rows the total is labelled incomplete too, so an empty period never claims full
        // data.
        QCOMPARE(texts(tiles({})), (QStringList{
                                       "PV Haus: — kWh / 0 Tage mit Messwert",
                                       "PV Atelier: — kWh / 0 Tage mit Messwert",
                                       "Gesamterzeugung: — kWh / Summe bekannter Werte · unvollständig",
                                       "Wallboxen · erfasst: — kWh / Alt + Tesla · nach Sitzungsstart",
                                   }));
    }

    void cumulativeSkipsBucketsWithoutGeneration()
    {
        const QList<EnergyRow> buckets{month(QDate(2025, 1, 1), 5, std::nullopt),
                                       month(QDate(2025, 2, 1), std::nullopt, std::nullopt),
                                       month(QDate(2025, 3, 1), 1, 2)};
        // January gives 5 from the house alone. February has no generation and adds no point, but
        // the sum carries on across it: 5 + 1 + 2 = 8 in March.
        const auto points = cumulative(buckets);
        // A failed QCOMPARE leaves the slot, so checking the size first protects the index
        // accesses below.
        QCOMPARE(points.size(), 2);
        QCOMPARE(points[0].date, QDate(2025, 1, 1));
        QCOMPARE(points[0].value, 5.0);
        QCOMPARE(points[1].date, QDate(2025, 3, 1));
        QCOMPARE(points[1].value, 8.0);
    }

    void readoutNamesTheNearestBucket()
    {
        const QList<EnergyRow> rows{month(QDate(2025, 1, 1), 310, std::nullopt, 31, 31, 0),
                                    month(QDate(2025, 2, 1), 280, 140, 28, 28, 28)};

        // Both a chosen instant and at least one row are needed; if either is missing there is no
        // text at all, not an empty one.
        QCOMPARE(readout(rows, Resolution::month, std::nullopt), std::optional<QString>());
        QCOMPARE(readout({}, Resolution::month, QDateTime::currentDateTime()), std::optional<QString>());

        // Exactly halfway between the two starts (in Brussels): the earlier wins.
        const QDateTime jan = Dates::startOfDay(QDate(2025, 1, 1));
        const QDateTime feb = Dates::startOfDay(QDate(2025, 2, 1));
        // January has 31 days, so the midpoint is noon on 16 January. One second later the
        // February start is nearer and the index changes from 0 to 1.
        const QDateTime halfway = jan.addMSecs(jan.msecsTo(feb) / 2);
        QCOMPARE(nearestBucket(rows, halfway), std::optional<qsizetype>(0));
        QCOMPARE(nearestBucket(rows, halfway.addSecs(1)), std::optional<qsizetype>(1));
        // The absent studio value shows as a dash, the total falls back to the house's 310, and
        // the suffix marks it as partial. February has both values, 280 + 140 = 420, and no
        // suffix.
        QCOMPARE(
            readout(rows, Resolution::month, halfway),
            std::optional<QString>("Januar 2025: Haus 310,0 · Atelier — · Gesamt 310,0 kWh (Teilwerte)"));
        // Far outside the period still names the nearest bucket.
        QCOMPARE(readout(rows, Resolution::month, Dates::startOfDay(QDate(2030, 1, 1))),
                 std::optional<QString>("Februar 2025: Haus 280,0 · Atelier 140,0 · Gesamt 420,0 kWh"));
    }

    void axisMarks_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qsizetype>>("positions");
        // The positions fit a step of count / 6 rounded up, which keeps the marks to six at most:
        // 7 and 12 give step 2, 13 gives step 3. The last bucket is not forced in, so with twelve
        // the marks end at 10 and index 11 stays bare.
        QTest::newRow("none") << 0 << QList<qsizetype>{};
        QTest::newRow("one") << 1 << QList<qsizetype>{0};
        QTest::newRow("six") << 6 << QList<qsizetype>{0, 1, 2, 3, 4, 5};
        QTest::newRow("seven") << 7 << QList<qsizetype>{0, 2, 4, 6};
        QTest::newRow("twelve") << 12 << QList<qsizetype>{0, 2, 4, 6, 8, 10};
        QTest::newRow("thirteen") << 13 << QList<qsizetype>{0, 3, 6, 9, 12};
    }
    void axisMarks()
    {
        QFETCH(int, count);
        QTEST(axisPositions(count), "positions");
    }

    void axisLabelsBreakAtTheLastSpace()
    {
        // Dates inside a bucket get the title of the whole bucket; 5 January 2026 lies in the
        // winter that began in 2025. Day and year titles contain no space and stay on one line.
        QCOMPARE(axisLabel(QDate(2026, 3, 5), Resolution::month), QString("März\n2026"));
        QCOMPARE(axisLabel(QDate(2026, 2, 5), Resolution::quarter), QString("Q1\n2026"));
        QCOMPARE(axisLabel(QDate(2026, 1, 5), Resolution::season), QString("Winter\n2025/26"));
        QCOMPARE(axisLabel(QDate(2026, 3, 5), Resolution::day), QString("05.03.2026"));
        QCOMPARE(axisLabel(QDate(2026, 3, 5), Resolution::year), QString("2026"));
    }

    void chartTextsAndDescriptions()
    {
        QCOMPARE(subtitle(Chart::generation, true, Resolution::month),
                 QString("Gestapelte Energie je Monat · nur vorhandene Werte"));
        QCOMPARE(subtitle(Chart::generation, false, Resolution::day),
                 QString("Energie je Tag · nur vorhandene Werte"));

        // Each day lacks what the other has: the first has generation but no charge, the second a
        // charge but no generation.
        const QList<EnergyRow> buckets{day(QDate(2025, 5, 1), 2, std::nullopt, std::nullopt),
                                       day(QDate(2025, 5, 2), std::nullopt, std::nullopt, 4)};
        const auto comparison = descriptor(Chart::comparison, buckets);
        QCOMPARE(comparison.title, QString("Erzeugung und dokumentierte Ladungen"));
        QCOMPARE(comparison.series.size(), 2);
        QCOMPARE(comparison.series[1].name, QString("Wallboxen"));
        QCOMPARE(comparison.series[0].points.size(), 2); // absent values enter too
        QCOMPARE(comparison.series[0].points[0].date, Dates::startOfDay(QDate(2025, 5, 1)));
        // Each of the two series has one gap, which makes the 2 in the text. The points stay in
        // the series and are left out when the summary is made.
        QCOMPARE(
            comparison.makeChartDescriptor().summary,
            QString("Erfasste Werte in kWh. 2 fehlende Werte sind ausgelassen und bedeuten nicht null."));

        const auto rest = descriptor(Chart::remainder, buckets);
        QCOMPARE(rest.series.size(), 1);
        // The rest needs both generation and charge, so it is absent on both days and this single
        // series also reports 2. The 26 characters reach just past that count.
        QCOMPARE(rest.makeChartDescriptor().summary.left(26), QString("Erfasste Werte in kWh. 2 f"));

        const auto total = descriptor(Chart::cumulative, buckets);
        QCOMPARE(total.series[0].name, QString("Kumulierte Erzeugung"));
        // Unlike the comparison, the running total drops the day without generation instead of
        // keeping an absent point.
        QCOMPARE(total.series[0].points.size(), 1);
    }
};

ENLUMO_TEST(OverviewFiguresTest)
#include "tst_OverviewFigures.moc"
