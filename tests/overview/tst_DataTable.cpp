/*
 * Pins down what the data table shows and exports: the CSV bytes at every resolution, the cell
 * texts with their star and dash marks, the model roles, the row order and the footer. Small
 * hand-made rows go through EnergyMath::aggregate and DataTable::displayed into DataTable::csv, or
 * straight into the cell, footer and model calls. Results are compared as finished German text, so
 * decimal comma, rounding and wording are all part of the check. The slots share constants and row
 * builders but no changing state, so their order does not matter.
 */
#include "OverviewFixtures.h"
#include "feeds/EnergyMath.h"
#include "overview/DataTable.h"
#include "overview/DataTableModel.h"
#include "support/TestRegistry.h"
#include "ui/CSVDocument.h"
#include "ui/EnergyPalette.h"

#include <QTest>

using OverviewFixtures::day;

namespace {

// Ends with a line break, while the expected data below has none after its last row. So the header
// alone is a complete empty export, and header plus lines is a complete filled one.
const QString header =
    "Datum;PV Haus (kWh);PV Atelier (kWh);Gesamterzeugung bekannt (kWh);Wallbox Alt + Tesla "
    "erfasst (kWh);Rechnerischer Rest PV minus Wallbox (kWh);PV Datenstatus;Zeitraum\n";

QList<EnergyRow> days()
{
    return {day(QDate(2025, 2, 28), 1.5, 2.25, 0.5), day(QDate(2025, 3, 1), 2.0, std::nullopt, std::nullopt),
            day(QDate(2025, 12, 1), 1.0, 1.0, 3.0)};
}

// The length is fixed at 30 days, so a plant day count of 29 makes a present value partial and 30
// makes it complete.
EnergyRow period(std::optional<double> house, std::optional<double> studio, std::optional<double> wallbox,
                 int houseDays, int studioDays)
{
    return EnergyRow{.date = QDate(2025, 4, 1),
                     .house = house,
                     .studio = studio,
                     .wallbox = wallbox,
                     .days = 30,
                     .houseDays = houseDays,
                     .studioDays = studioDays};
}

// Walks over whatever columns() returns, so an added or removed column changes the list length and
// fails the comparisons.
QStringList cellTexts(const EnergyRow& row)
{
    QStringList texts;
    for (int column = 0; column < DataTable::columns().size(); ++column)
        texts << DataTable::cell(row, column, Resolution::month).text;
    return texts;
}

} // namespace

class DataTableTest : public QObject
{
    Q_OBJECT

private slots:
    void csvBytesForEachResolution_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QString>("lines");
        QTest::newRow("Tag") << int(Resolution::day)
                             << "2025-02-28;1,500;2,250;3,750;0,500;3,250;vollständig;28.02.2025\n"
                                "2025-03-01;2,000;;2,000;;;Teilwert;01.03.2025\n"
                                "2025-12-01;1,000;1,000;2,000;3,000;-1,000;vollständig;01.12.2025";
        QTest::newRow("Monat") << int(Resolution::month)
                               << "2025-02-01;1,500;2,250;3,750;0,500;3,250;vollständig;Februar 2025\n"
                                  "2025-03-01;2,000;;2,000;;;Teilwert;März 2025\n"
                                  "2025-12-01;1,000;1,000;2,000;3,000;-1,000;vollständig;Dezember 2025";
        // Values are summed per quarter: house 1.5 + 2.0 = 3.5, studio 2.25 alone, rest 5.75 - 0.5
        // = 5.25. The missing studio value in March makes the whole quarter a Teilwert. Q2 and Q3
        // have no days and get no row.
        QTest::newRow("Quartal") << int(Resolution::quarter)
                                 << "2025-01-01;3,500;2,250;5,750;0,500;5,250;Teilwert;Q1 2025\n"
                                    "2025-10-01;1,000;1,000;2,000;3,000;-1,000;vollständig;Q4 2025";
        // Winter starts on 1 December of the year before, so 28 February 2025 is filed under
        // 2024-12-01 and 1 December 2025 opens the next winter.
        QTest::newRow("Jahreszeit") << int(Resolution::season)
                                    << "2024-12-01;1,500;2,250;3,750;0,500;3,250;vollständig;Winter 2024/25\n"
                                       "2025-03-01;2,000;;2,000;;;Teilwert;Frühling 2025\n"
                                       "2025-12-01;1,000;1,000;2,000;3,000;-1,000;vollständig;Winter 2025/26";
        QTest::newRow("Jahr") << int(Resolution::year)
                              << "2025-01-01;4,500;3,250;7,750;3,500;4,250;Teilwert;2025";
    }
    void csvBytesForEachResolution()
    {
        // The data column holds a plain int, which is turned back into a Resolution before use.
        QFETCH(int, resolution);
        QFETCH(QString, lines);
        const Resolution chosen = Resolution::Value(resolution);
        // Handed over newest first, as the table shows them: the file is ascending.
        const QList<EnergyRow> shown = DataTable::displayed(EnergyMath::aggregate(days(), chosen), true);
        // The bytes are compared rather than the string, because the UTF-8 byte order mark appears
        // only in the encoded document.
        const QByteArray bytes = CSVDocument{DataTable::csv(shown, chosen)}.bytes();
        QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") + (header + lines).toUtf8());
        QCOMPARE(DataTable::fileName(chosen), "Enlumo-" + chosen.rawValue());
    }

    void anEmptyPeriodExportsTheHeaderAlone()
    {
        // Without rows the totals are dashes, not 0,0: nothing known is kept apart from a known
        // zero.
        QCOMPARE(DataTable::csv({}, Resolution::month), header);
        QCOMPARE(DataTable::footerCount(0), QString("0 Zeilen"));
        QCOMPARE(DataTable::footerTotals({}), QString("PV: — kWh · Wallbox erfasst: — kWh"));
    }

    void cellsMarkPartialValuesOnly()
    {
        // House short of days, studio complete: generation and rest carry the star.
        QCOMPARE(cellTexts(period(300, 150, 500, 29, 30)),
                 (QStringList{"April 2025", "300,0 *", "150,0", "450,0 *", "500,0", "-50,0 *"}));
        // No studio value at all: a dash without star, even with a short day count.
        QCOMPARE(cellTexts(period(300, std::nullopt, std::nullopt, 30, 0)),
                 (QStringList{"April 2025", "300,0", "—", "300,0 *", "—", "—"}));
        // A rest of exactly zero is a known value and prints as 0,0, without dash or star.
        QCOMPARE(cellTexts(period(300, 150, 450, 30, 30)),
                 (QStringList{"April 2025", "300,0", "150,0", "450,0", "450,0", "0,0"}));
    }

    void restColourAndModelRoles()
    {
        DataTableModel model;
        // The rests are 450 - 500 = -50 and 450 - 450 = 0; the third row has neither studio nor
        // wallbox value.
        model.setRows({period(300, 150, 500, 30, 30), period(300, 150, 450, 30, 30),
                       period(300, std::nullopt, std::nullopt, 30, 0)},
                      Resolution::month);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 6);
        QCOMPARE(model.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString("Wallboxen erfasst"));
        const auto colour = [&](int row, int column) {
            return model.data(model.index(row, column), Qt::ForegroundRole).value<QBrush>().color();
        };
        QCOMPARE(colour(0, 5), EnergyPalette::consumption()); // negative rest
        QCOMPARE(colour(1, 5), EnergyPalette::generation());  // exactly 0
        QCOMPARE(colour(0, 1), EnergyPalette::house());
        QVERIFY(colour(2, 2) != EnergyPalette::studio()); // absent: secondary text
        QCOMPARE(model.data(model.index(0, 5), Qt::ToolTipRole).toString(),
                 QString("PV-Erzeugung minus erfasste Wallboxenergie; kein gemessener Hausverbrauch"));
        QCOMPARE(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt(),
                 int(Qt::AlignRight | Qt::AlignVCenter));
    }

    void orderAndFooter()
    {
        // The source rows are ascending, so the second order must leave the oldest first. In the
        // footer, 3.75 + 2.0 + 2.0 = 7.75 prints as 7,8, and the absent March charge is left out
        // of 0.5 + 3.0.
        const QList<EnergyRow> rows = days();
        QCOMPARE(DataTable::displayed(rows, true).first().date, QDate(2025, 12, 1));
        QCOMPARE(DataTable::displayed(rows, false).first().date, QDate(2025, 2, 28));
        QCOMPARE(DataTable::orderTitle(true), QString("Neueste zuerst ↓"));
        QCOMPARE(DataTable::orderTitle(false), QString("Älteste zuerst ↑"));
        QCOMPARE(DataTable::footerTotals(rows), QString("PV: 7,8 kWh · Wallbox erfasst: 3,5 kWh"));
    }
};

ENLUMO_TEST(DataTableTest)
#include "tst_DataTable.moc"
