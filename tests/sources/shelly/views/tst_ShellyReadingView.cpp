/*
 * Builds the reading card and the history chart directly from fixture samples and checks what they
 * show by reading back labels, grid cells and chart series. Child widgets are found by object
 * name, so the tests depend on those names as well as on the texts. The card gets its clock as an
 * argument and is compared against the fixed now, while the chart gets a list of samples and a
 * title. How a chart is drawn comes from ChartSettings, which the charts share, so the chart tests
 * reset it before each test function.
 */
#include "ShellyViewFixtures.h"
#include "platform/ChartSettings.h"
#include "sources/shelly/views/ShellyHistoryChart.h"
#include "sources/shelly/views/ShellyReadingView.h"
#include "support/TestRegistry.h"

#include <QAreaSeries>
#include <QChartView>
#include <QGridLayout>
#include <QLabel>
#include <QLineSeries>
#include <QTest>

namespace {

using namespace ShellyViewFixtures;

// This is also the day Brussels changes to summer time, at 01:00 UTC. By 09:30 UTC the local clock
// is two hours ahead and reads 11:30, which the expected retrieval time builds on.
const QDateTime now = QDateTime(QDate(2026, 3, 29), QTime(9, 30, 0), Qt::UTC);

// A missing label yields a marker text instead of a null access, so the comparison fails and its
// output shows that the label was not there.
QString text(const QWidget& widget, const char* name)
{
    const auto* label = widget.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<fehlt>");
}

// Several labels may share this object name, one per warning; a card without warnings gives an
// empty list.
QStringList warnings(const QWidget& widget)
{
    QStringList texts;
    for (const QLabel* label : widget.findChildren<QLabel*>(QStringLiteral("shellyWarning")))
        texts.append(label->text());
    return texts;
}

// The phase table row by row, cells joined by "|".
QStringList phaseRows(const QWidget& card)
{
    // Row 0 is the header, so a sample with n phases gives n + 1 rows: the pro fixture with A, B
    // and C gives 4.
    const auto* grid = qobject_cast<QGridLayout*>(card.findChild<QWidget*>("shellyPhases")->layout());
    QStringList rows;
    for (int r = 0; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            const QLayoutItem* item = grid->itemAtPosition(r, c);
            // A grid position without an item becomes an empty cell, so each row keeps its four
            // cells and a hole shows up in the comparison instead of shifting the columns.
            cells.append(item ? qobject_cast<QLabel*>(item->widget())->text() : QString());
        }
        rows.append(cells.join('|'));
    }
    return rows;
}

} // namespace

// Tests the card: how numbers are written, when a reading counts as fresh, and how absent values
// differ from zero.
class ShellyReadingViewTest : public QObject
{
    Q_OBJECT

private slots:
    // The rows pin the German format: a point between thousands, a decimal comma, and at most
    // three decimals with trailing zeros dropped. So 0.12345 gives 0,123, and 229.9996 rounds to
    // 230.000 and is shown as 230.
    void numberTexts_data()
    {
        QTest::addColumn<std::optional<double>>("value");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("expected");
        QTest::newRow("grouping and comma") << std::optional<double>(1234.5) << "W"
                                            << "1.234,5 W";
        QTest::newRow("three digits at most") << std::optional<double>(0.12345) << "kWh"
                                              << "0,123 kWh";
        QTest::newRow("whole number") << std::optional<double>(230.0) << "V"
                                      << "230 V";
        QTest::newRow("rounds up into whole") << std::optional<double>(229.9996) << "V"
                                              << "230 V";
        QTest::newRow("negative, locale minus") << std::optional<double>(-1234.5) << "W"
                                                << "-1.234,5 W";
        // At three decimals -0.0001 rounds to zero, and the minus has to go with it, or the card
        // would show a direction for a power of nothing.
        QTest::newRow("tiny negative is zero") << std::optional<double>(-0.0001) << "W"
                                               << "0 W";
        QTest::newRow("zero is a value") << std::optional<double>(0.0) << "kWh"
                                         << "0 kWh";
        // An empty optional gives a bare dash without the unit, which keeps it apart from the
        // measured 0 kWh of the row before.
        QTest::newRow("absent") << std::optional<double>() << "W"
                                << "—";
    }

    void numberTexts()
    {
        QFETCH(std::optional<double>, value);
        QFETCH(QString, unit);
        QFETCH(QString, expected);
        QCOMPARE(ShellyReadingView::number(value, unit), expected);
    }

    // Both edges of the fresh range belong to it: 180 s old and 5 s ahead still count, one second
    // further does not. A paused device loses its power value even when the reading is just 10 s
    // old.
    void freshnessDecidesPowerAndStatus_data()
    {
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("power");
        QTest::addColumn<QString>("word");
        QTest::newRow("180 s old") << 180 << true << "-1.234,5 W"
                                   << "Aktuell";
        QTest::newRow("181 s old") << 181 << true << "—"
                                   << "Pausiert oder veraltet";
        QTest::newRow("5 s ahead") << -5 << true << "-1.234,5 W"
                                   << "Aktuell";
        QTest::newRow("6 s ahead") << -6 << true << "—"
                                   << "Pausiert oder veraltet";
        QTest::newRow("fresh but paused") << 10 << false << "—"
                                          << "Pausiert oder veraltet";
    }

    void freshnessDecidesPowerAndStatus()
    {
        QFETCH(int, age);
        QFETCH(bool, active);
        QFETCH(QString, power);
        QFETCH(QString, word);
        // A negative age puts the sample after now: -5 gives now + 5 s.
        ShellySample sample = pro(now.addSecs(-age));
        // The error is set in the rows that expect "Aktuell" too, which shows that a reported
        // clock skew does not by itself make a reading stale.
        sample.errors = {QStringLiteral("clock_skew")};
        const ShellyReadingView card(sample, now, active);
        QCOMPARE(text(card, "shellyPower"), power);
        QVERIFY2(text(card, "shellyStatus").startsWith(QStringLiteral("em:0 · ") + word + " · Abruf "),
                 qPrintable(text(card, "shellyStatus")));
        // The rest shows what the sample holds, whatever its freshness.
        QCOMPARE(text(card, "shellyForward"), QStringLiteral("Zähler vorwärts: 12.345,678 kWh"));
        // One warning for the one error, and four rows for the header and phases A to C.
        QCOMPARE(warnings(card).size(), 1);
        QCOMPARE(phaseRows(card).size(), 4);
    }

    void proCardShowsEveryValue()
    {
        ShellySample sample = pro(now.addSecs(-30));
        // The first code has a German sentence of its own. The second has none and is shown as a
        // device message with its raw code, so it still reaches the user.
        sample.errors = {QStringLiteral("clock_skew"), QStringLiteral("ct_swapped")};
        const ShellyReadingView card(sample, now, true);
        QCOMPARE(text(card, "shellyPower"), QStringLiteral("-1.234,5 W"));
        // Brussels summer time, whatever the machine's zone.
        QCOMPARE(text(card, "shellyStatus"),
                 QStringLiteral("em:0 · Aktuell · Abruf 29. März 2026, 11:29:30"));
        QCOMPARE(warnings(card),
                 (QStringList{"Geräteuhr weicht ab. Der Verlauf verwendet den lokalen Abrufzeitpunkt.",
                              "Gerätemeldung: ct_swapped"}));
        QCOMPARE(text(card, "shellyForward"), QStringLiteral("Zähler vorwärts: 12.345,678 kWh"));
        QCOMPARE(text(card, "shellyReturned"), QStringLiteral("Zähler rückwärts: 0,123 kWh"));
        // Phase C has no voltage, so that cell is a dash while its power and current stay. The
        // columns follow the order of the values in the fixture: power, voltage, current.
        QCOMPARE(phaseRows(card),
                 (QStringList{"Phase / Kanal|Leistung|Spannung|Strom", "A|-1.500,25 W|230,1 V|6,52 A",
                              "B|200 W|229,875 V|0,871 A", "C|65,75 W|—|0,3 A"}));
    }

    // The fixture has no forward counter and a returned counter of 0. A zero put in for the
    // missing counter would look like a measurement, so the first must read as a dash and the
    // second as 0 kWh.
    void gen1CardKeepsAbsentApartFromZero()
    {
        const ShellyReadingView card(gen1(now), now, true);
        QCOMPARE(text(card, "shellyPower"), QStringLiteral("230 W"));
        QVERIFY(warnings(card).isEmpty());
        QCOMPARE(text(card, "shellyForward"), QStringLiteral("Zähler vorwärts: —"));
        QCOMPARE(text(card, "shellyReturned"), QStringLiteral("Zähler rückwärts: 0 kWh"));
        QCOMPARE(phaseRows(card),
                 (QStringList{"Phase / Kanal|Leistung|Spannung|Strom", "2|230 W|231,4 V|1,004 A"}));
    }

    void missingPowerAndPhases()
    {
        // Received exactly at now and with an active device, so the reading is fresh. The dash
        // therefore comes from the missing power alone, and the status stays "Aktuell".
        ShellySample sample = pro(now, std::nullopt);
        sample.phases.clear();
        const ShellyReadingView card(sample, now, true);
        QCOMPARE(text(card, "shellyPower"), QStringLiteral("—"));
        QVERIFY(text(card, "shellyStatus").contains(QStringLiteral(" · Aktuell · ")));
        // Without phases the table keeps its header row.
        QCOMPARE(phaseRows(card), (QStringList{"Phase / Kanal|Leistung|Spannung|Strom"}));
    }
};

ENLUMO_TEST(ShellyReadingViewTest)

namespace {

// Lines (without the zero rule) and their vertex counts.
QList<qsizetype> lineCounts(const ShellyHistoryChart& chart)
{
    // The cast gives null for an area series, so a chart drawn as bars yields an empty list. Each
    // entry stands for one unbroken segment: {2} is two joined samples, {1, 1} two samples with a
    // break between them.
    QList<qsizetype> counts;
    for (QAbstractSeries* series : chart.chartView()->chart()->series()) {
        auto* line = qobject_cast<QLineSeries*>(series);
        if (line && line->name() != QStringLiteral("Null"))
            counts.append(line->count());
    }
    return counts;
}

// One Pro sample per minute, by default from two hours before now, with power rising in steps of
// 100 W from -500 W: index 0 gives -500, index 5 gives 0, index 6 gives 100.
QList<ShellySample> minutes(int count, QDateTime from = now.addSecs(-7200))
{
    QList<ShellySample> samples;
    for (int i = 0; i < count; ++i)
        samples.append(pro(from.addSecs(60 * i), 100.0 * i - 500));
    return samples;
}

// The 3 minutes named here are the 180 s limit that the segment test measures.
const QString subtitle =
    QStringLiteral("Gemessene Leistung mit Vorzeichen · Messlücken über 3 Minuten bleiben offen");

} // namespace

// Tests the chart as lines and as bars. A sample without power is treated as missing, not as zero:
// it breaks the line, gets no bar and is counted as missing in the description.
class ShellyHistoryChartTest : public QObject
{
    Q_OBJECT

private slots:
    // Presentation and bar width outlast a test function. Without the reset, bars chosen in one
    // test would carry over to the next, where the line counts would come out empty.
    void init() { ChartSettings::reset(); }

    void withoutPowerOnlyTheNote()
    {
        // Two samples without power are handled like an empty list: no chart view is made, and the
        // chart tools are left out with it.
        const ShellyHistoryChart chart({pro(now, std::nullopt), pro(now.addSecs(60), std::nullopt)},
                                       "Keller · em:0");
        QVERIFY(!chart.chartView());
        const auto* note = chart.findChild<QLabel*>("shellyHistoryEmpty");
        QVERIFY(note);
        QCOMPARE(note->text(),
                 QStringLiteral("Noch kein Leistungsverlauf für diesen Zeitraum. Neue Messpunkte "
                                "werden jede Minute erfasst."));
        QVERIFY(!chart.findChild<QWidget*>("chartTools"));
        QVERIFY(!ShellyHistoryChart({}, "Keller · em:0").chartView());
    }

    // In the third row the outer samples are 120 s apart and would be joined by time alone, so the
    // break there comes from the powerless sample between them at 60 s.
    void segmentsBreakAtGapsAndMissingPower_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<bool>("powerless");
        QTest::addColumn<QList<qsizetype>>("lines");
        QTest::newRow("180 s joins") << 180 << false << QList<qsizetype>{2};
        QTest::newRow("181 s breaks") << 181 << false << QList<qsizetype>{1, 1};
        QTest::newRow("sample without power breaks") << 120 << true << QList<qsizetype>{1, 1};
    }

    void segmentsBreakAtGapsAndMissingPower()
    {
        QFETCH(int, gap);
        QFETCH(bool, powerless);
        QFETCH(QList<qsizetype>, lines);
        QList<ShellySample> samples{pro(now), pro(now.addSecs(gap), 80)};
        if (powerless)
            samples.insert(1, pro(now.addSecs(gap / 2), std::nullopt));
        const ShellyHistoryChart chart(samples, "Keller · em:0");
        QCOMPARE(lineCounts(chart), lines);

        // As bars: one bar per power value, no dots, segments play no part.
        ChartSettings::setPresentation(ChartSettings::bars);
        // The chart already exists at this point and has to follow the changed setting by itself,
        // before the next line reads its series.
        QVERIFY(lineCounts(chart).isEmpty());
        const auto* bars = qobject_cast<QAreaSeries*>(chart.chartView()->chart()->series().first());
        QVERIFY(bars);
        // Each bar takes four corner points, so two power values give 8 in each data row; the
        // powerless sample of the third row adds none.
        QCOMPARE(bars->upperSeries()->count(), 2 * 4);
    }

    // The dots end between 99 and 100 points. The zero rule, the series named "Null", carries none
    // on either side of that limit.
    void dotsUpToNinetyNinePoints()
    {
        const ShellyHistoryChart few(minutes(99), "Keller · em:0");
        const ShellyHistoryChart many(minutes(100), "Keller · em:0");
        QCOMPARE(lineCounts(few), QList<qsizetype>{99});
        QCOMPARE(lineCounts(many), QList<qsizetype>{100});
        for (QAbstractSeries* series : few.chartView()->chart()->series())
            QCOMPARE(static_cast<QLineSeries*>(series)->pointsVisible(), series->name() != "Null");
        for (QAbstractSeries* series : many.chartView()->chart()->series())
            QVERIFY(!static_cast<QLineSeries*>(series)->pointsVisible());
    }

    void barsStandOnZeroWithTheirSign()
    {
        ChartSettings::setPresentation(ChartSettings::bars);
        ChartSettings::setBarWidth(0.5);
        const QDateTime minute(QDate(2026, 3, 29), QTime(9, 0, 0), Qt::UTC);
        // The sample was taken at 09:00:42, but the bar is placed by its minute, which starts at
        // 09:00:00. A width of 0.5 is 30000 of 60000 ms, which leaves 15000 ms free on each side,
        // so the bar runs from 15000 to 45000 ms after the start.
        const ShellyHistoryChart chart({pro(minute.addSecs(42), -300)}, "Keller · em:0");
        const auto* bars = qobject_cast<QAreaSeries*>(chart.chartView()->chart()->series().first());
        const double start = double(minute.toMSecsSinceEpoch());
        // Half the minute, centred in it, down to -300 W.
        QCOMPARE(bars->upperSeries()->points(),
                 (QList<QPointF>{
                     {start + 15000, 0}, {start + 15000, -300}, {start + 45000, -300}, {start + 45000, 0}}));
    }

    void otherPresentationsDrawLines()
    {
        // A presentation other than bars is drawn as lines here: three samples a minute apart make
        // one line of 3 points.
        ChartSettings::setPresentation(QStringLiteral("Fläche"));
        const ShellyHistoryChart chart(minutes(3), "Keller · em:0");
        QCOMPARE(lineCounts(chart), QList<qsizetype>{3});
    }

    void subtitleNamesWarningsAnywhereInTheWindow()
    {
        // The same samples are charted without and then with an error, so the notice added to the
        // subtitle can come from that one flagged sample alone.
        QList<ShellySample> samples = minutes(3);
        QCOMPARE(ShellyHistoryChart(samples, "Keller · em:0").subtitle(), subtitle);
        samples[0].errors = {QStringLiteral("phase_sequence")}; // not the latest one
        const ShellyHistoryChart chart(samples, "Keller · em:0");
        QCOMPARE(chart.subtitle(), subtitle + " · Gerätehinweise vorhanden; Messzuordnung prüfen");
        QCOMPARE(chart.findChild<QLabel*>("shellyHistorySubtitle")->text(), chart.subtitle());
        QCOMPARE(chart.findChild<QLabel*>("shellyHistoryTitle")->text(), QStringLiteral("Keller · em:0"));
    }

    void describesEverySampleForAssistiveTechnology()
    {
        // Two values from two hours before and one sample without power at now. The description
        // reports the missing one separately, and its count for the series covers the 2 measured
        // values.
        QList<ShellySample> samples = minutes(2);
        samples.append(pro(now, std::nullopt));
        const ShellyHistoryChart chart(samples, "Keller · em:0");
        QCOMPARE(chart.chartView()->accessibleName(), QStringLiteral("Keller · em:0"));
        const QString description = chart.chartView()->accessibleDescription();
        QVERIFY2(description.contains("Erfasste Werte in Watt. 1 fehlende Werte"), qPrintable(description));
        QVERIFY2(description.contains("Keller · em:0: 2 Werte"), qPrintable(description));
    }
};

ENLUMO_TEST(ShellyHistoryChartTest)
#include "tst_ShellyReadingView.moc"
