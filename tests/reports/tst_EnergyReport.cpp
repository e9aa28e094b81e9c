/*
 * Checks how EnergyReport cuts daily rows and meter readings to a range of days, sums them by
 * period, and writes them as JSON, CSV and HTML. The helpers hand the constructor one fixed week
 * of rows and one fixed set of readings, so a test varies the range, the resolution and, where it
 * matters, the title and status lines. Selected rows and readings are then reduced to short
 * strings that can be compared as lists. The JSON tests go both ways: an exported report has to
 * decode to an equal one, and a damaged object has to throw DataError.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "feeds/EnergyMath.h"
#include "reports/EnergyReport.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

// Daily rows of 8 to 14 March 2025; PV Haus is unknown on the 11th.
QList<EnergyRow> marchRows()
{
    QList<EnergyRow> rows;
    for (int d = 8; d <= 14; ++d) {
        EnergyRow row{.date = QDate(2025, 3, d),
                      .house = 2.0,
                      .studio = 1.5,
                      .wallbox = 0.0,
                      .days = 1,
                      .houseDays = 1,
                      .studioDays = 1};
        // The unknown day loses its house value and its houseDays count but keeps days at 1. That
        // gap lets a period sum tell how much of it is covered: over the whole week houseDays is 6
        // while days is 7.
        if (d == 11) {
            row.house.reset();
            row.houseDays = 0;
        }
        rows.append(row);
    }
    return rows;
}

// For the range 10 to 12 March the first reading lies one day too early and the last one a day too
// late, so both ends of the cut are tested. There is none on the 11th, which shows that readings
// are picked and not filled in for each day.
QList<MeterReading> meterReadings()
{
    return {{"2025-03-09", 100, "vorher", false},
            {"2025-03-10", 110, "", false},
            {"2025-03-12", 130, "Zählerwechsel", true},
            {"2025-03-13", 140, "danach", false}};
}

QDateTime brussels(QDate day, QTime time = QTime(0, 0))
{
    return QDateTime(day, time, Dates::timeZone());
}

// Passes the full week and all four readings whatever the range is; leaving out the days outside
// it is the constructor's work, and that is what the tests look at.
EnergyReport report(QDateTime from, QDateTime through, Resolution resolution, QString title = "März",
                    QStringList status = {"PV Haus: aktuell"})
{
    return EnergyReport(title, from, through, resolution, marchRows(), status, meterReadings());
}

// Writes each row as its date and its number of days. A month row made from 10 to 12 March reads
// "2025-03-01/3": the date is the first of the month even though the range starts later, and the
// count covers the chosen days alone.
QStringList periods(const EnergyReport& report)
{
    QStringList found;
    for (const EnergyRow& row : report.rows())
        found << QStringLiteral("%1/%2").arg(row.date.toString(Qt::ISODate)).arg(row.days);
    return found;
}

QStringList meterDays(const EnergyReport& report)
{
    QStringList days;
    for (const MeterReading& reading : report.meterReadings())
        days << reading.day;
    return days;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test itself; it
// fills the table for the slot of the same name, which then runs once per table row.
class EnergyReportTest : public QObject
{
    Q_OBJECT

private slots:
    // The resolution travels through the table as an int and is turned back in the test. In the
    // case with UTC instants the end matters as much as the start: 22:59 UTC on the 12th is 23:59
    // in Brussels, so the 12th is still the last day; one minute more would bring in the 13th.
    void rangeAndResolution_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("through");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("readings");
        // The same two readings are expected by day and by month, because readings are selected by
        // their day and are not combined into periods.
        const QStringList inside{"2025-03-10", "2025-03-12"};
        QTest::newRow("three days by day")
            << brussels(QDate(2025, 3, 10)) << brussels(QDate(2025, 3, 12)) << int(Resolution::day)
            << QStringList{"2025-03-10/1", "2025-03-11/1", "2025-03-12/1"} << inside;
        QTest::newRow("three days by month")
            << brussels(QDate(2025, 3, 10)) << brussels(QDate(2025, 3, 12)) << int(Resolution::month)
            << QStringList{"2025-03-01/3"} << inside;
        QTest::newRow("times of day do not cut the end days")
            << brussels(QDate(2025, 3, 10), QTime(18, 30)) << brussels(QDate(2025, 3, 12), QTime(7, 0))
            << int(Resolution::day) << QStringList{"2025-03-10/1", "2025-03-11/1", "2025-03-12/1"} << inside;
        // 23:30 UTC is already the next day in Brussels.
        QTest::newRow("instants count as their Brussels day")
            << QDateTime(QDate(2025, 3, 9), QTime(23, 30), Qt::UTC)
            << QDateTime(QDate(2025, 3, 12), QTime(22, 59), Qt::UTC) << int(Resolution::day)
            << QStringList{"2025-03-10/1", "2025-03-11/1", "2025-03-12/1"} << inside;
        // A reversed range gives a report with empty lists. It neither throws nor swaps the two
        // ends.
        QTest::newRow("through before from keeps nothing")
            << brussels(QDate(2025, 3, 12)) << brussels(QDate(2025, 3, 10)) << int(Resolution::month)
            << QStringList{} << QStringList{};
    }
    void rangeAndResolution()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, through);
        QFETCH(int, resolution);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, readings);
        const EnergyReport made = report(from, through, Resolution::Value(resolution));
        QCOMPARE(periods(made), rows);
        QCOMPARE(meterDays(made), readings);
        // The report hands back the very instants it was given, times of day included. Widening to
        // whole days affects just the choice of rows and readings.
        QCOMPARE(made.from(), from);
        QCOMPARE(made.through(), through);
    }

    // The unknown 11th is left out of the sum and is not counted as zero production: six known
    // days of 2.0 make 12.0, with 6 of 7 days covered, so the month is not complete.
    void periodSumsKeepAbsentApart()
    {
        const EnergyReport made =
            report(brussels(QDate(2025, 3, 8)), brussels(QDate(2025, 3, 14)), Resolution::month);
        QCOMPARE(made.rows().size(), 1);
        const EnergyRow& march = made.rows().first();
        QCOMPARE(march.house, std::optional<double>(12.0));
        QCOMPARE(march.houseDays, 6);
        QCOMPARE(march.days, 7);
        // Seven known zeros add up to a present 0.0. An absent value would mean unknown, which is
        // something else.
        QCOMPARE(march.wallbox, std::optional<double>(0.0));
        QVERIFY(!march.complete());
    }

    void jsonExport()
    {
        const EnergyReport made =
            report(brussels(QDate(2025, 3, 10)), brussels(QDate(2025, 3, 11), QTime(15, 0)), Resolution::day);
        const QByteArray bytes = made.json();
        const QJsonObject json = QJsonDocument::fromJson(bytes).object();
        QCOMPARE(json.keys(), (QStringList{"created", "from", "id", "meterReadings", "resolution", "rows",
                                           "sourceStatus", "through", "title"}));
        // Sorted in the bytes too, and indented for people.
        QVERIFY(bytes.indexOf("\"created\"") < bytes.indexOf("\"from\""));
        QVERIFY(bytes.indexOf("\"through\"") < bytes.indexOf("\"title\""));
        QVERIFY(bytes.contains("\n    \"created\""));

        // Brussels is one hour ahead of UTC on these days, so midnight on the 10th is written as
        // 23:00 on the 9th, and 15:00 on the 11th as 14:00.
        QCOMPARE(json["from"].toString(), "2025-03-09T23:00:00Z");
        QCOMPARE(json["through"].toString(), "2025-03-11T14:00:00Z");
        // The creation time is not passed in by the helper, so just its form can be checked: UTC,
        // whole seconds, ending in Z.
        QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$")
                    .match(json["created"].toString())
                    .hasMatch());
        QCOMPARE(json["resolution"].toString(), "Tag");
        QCOMPARE(json["id"].toString(), made.id().toString(QUuid::WithoutBraces).toUpper());
        const QJsonArray rows = json["rows"].toArray();
        QCOMPARE(rows.size(), 2);
        // A row's date is written as the instant its Brussels day begins, so the row of the 10th
        // carries the 9th in its text. Code that reads the text must convert it before taking the
        // day.
        QCOMPARE(rows[0]["date"].toString(), "2025-03-09T23:00:00Z");
        // An unknown value leaves its key out of the row; it is not written as null or 0.
        QVERIFY(!rows[1].toObject().contains("house"));
        QCOMPARE(json["meterReadings"].toArray()[0].toObject(),
                 (QJsonObject{{"day", "2025-03-10"}, {"value", 110}, {"note", ""}, {"newMeter", false}}));

        // What the reports file stores reads back as the same report.
        QCOMPARE(EnergyReport::fromJson(json), made);
    }

    void decodingRefuses_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is left out
        // These are the nine keys that jsonExport() finds in an exported report. None of them is
        // optional when decoding.
        for (const char* key : {"id", "title", "created", "from", "through", "resolution", "rows",
                                "sourceStatus", "meterReadings"})
            QTest::addRow("%s missing", key) << QString(key) << QJsonValue(QJsonValue::Undefined);
        QTest::newRow("id no UUID") << "id" << QJsonValue("bericht-1");
        QTest::newRow("title a number") << "title" << QJsonValue(3);
        QTest::newRow("created no date") << "created" << QJsonValue("gestern");
        // A plain day is refused here, although meter readings do use that form for their own day.
        QTest::newRow("from a day key") << "from" << QJsonValue("2025-03-10");
        QTest::newRow("resolution unknown") << "resolution" << QJsonValue("Woche");
        // The label has to match exactly: "Tag" is what the export writes, and "tag" is refused.
        QTest::newRow("resolution lower case") << "resolution" << QJsonValue("tag");
        QTest::newRow("rows of numbers") << "rows" << QJsonValue(QJsonArray{1});
        QTest::newRow("row without date") << "rows" << QJsonValue(QJsonArray{QJsonObject{{"days", 1}}});
        QTest::newRow("status of numbers") << "sourceStatus" << QJsonValue(QJsonArray{1});
        QTest::newRow("meter reading without note")
            << "meterReadings"
            << QJsonValue(QJsonArray{QJsonObject{{"day", "2025-03-10"}, {"value", 1}, {"newMeter", false}}});
    }
    void decodingRefuses()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        // Starts from a valid export and spoils a single key, so a DataError can be put down to
        // that key.
        QJsonObject json =
            report(brussels(QDate(2025, 3, 10)), brussels(QDate(2025, 3, 12)), Resolution::day).toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json[key] = value;
        QVERIFY_THROWS_EXCEPTION(DataError, EnergyReport::fromJson(json));
    }

    void csvExport()
    {
        const EnergyReport made =
            report(brussels(QDate(2025, 3, 10)), brussels(QDate(2025, 3, 11)), Resolution::day);
        QCOMPARE(made.csv(), EnergyMath::csv(made.rows(), Resolution::day));
        const QStringList lines = made.csv().split('\n');
        QVERIFY(lines[0].endsWith(";PV Datenstatus;Zeitraum"));
        // On the 10th 2,000 + 1,500 gives 3,500, and with nothing charged the remainder is 3,500
        // too. On the 11th the house field stays empty and the total is the studio's 1,500 alone,
        // marked "Teilwert". The comparison also fixes that no newline follows the last row, since
        // split() would then return one more, empty line.
        QCOMPARE(lines.mid(1), (QStringList{"2025-03-10;2,000;1,500;3,500;0,000;3,500;vollständig;10.03.2025",
                                            "2025-03-11;;1,500;1,500;0,000;1,500;Teilwert;11.03.2025"}));
    }

    // Compares the whole page as one string, so a change to its markup, style or wording has to be
    // made here as well. The title already contains "&amp;", which must come out as "&amp;amp;":
    // text is escaped as it stands, without a check for earlier escaping.
    void htmlPage()
    {
        const EnergyReport made =
            report(brussels(QDate(2025, 3, 8)), brussels(QDate(2025, 3, 14)), Resolution::season,
                   "Strom <März> & \"Bilanz\" &amp;", {"PV Haus: aktuell", "Tesla <alt> & \"gecacht\""});
        // The creation time differs from run to run, so it is taken from the report and set into
        // the expected page.
        const QString created = made.created().toUTC().toString(Qt::ISODate);
        const QString expected =
            "<!doctype html><html lang=\"de\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
            "content=\"width=device-width\"><title>Strom &lt;März&gt; &amp; &quot;Bilanz&quot; "
            "&amp;amp;</title>\n"
            "<style>body{font:16px "
            "system-ui;margin:40px;color:#17251e}table{border-collapse:collapse;width:100%}"
            "td,th{padding:10px;border-bottom:1px solid #ccc;text-align:right}td:first-child,th:first-child{"
            "text-align:left}td:nth-child(2){color:#14662e}td:nth-child(3){color:#547619}td:nth-child(4){"
            "color:"
            "#198f54}td:nth-child(5){color:#3275db}p{max-width:1000px}thead{background:#edf3ef}</style>\n"
            "<h1>Strom &lt;März&gt; &amp; &quot;Bilanz&quot; &amp;amp;</h1>"
            "<p>2025-03-08 bis 2025-03-14 · Jahreszeit · Erstellt: " +
            created +
            "</p>\n"
            "<p>Alle Energiewerte in kWh. Rest = PV minus erfasste Wallboxenergie, kein gemessener "
            "Hausverbrauch. "
            "— = unbekannt; Teilwerte bedeuten unvollständige PV-Abdeckung. Randperioden enthalten nur "
            "ausgewählte Tage.</p>\n"
            "<table><thead><tr><th>Zeitraum</th><th>PV Haus</th><th>PV Atelier</th><th>PV gesamt</th>"
            "<th>Wallboxen</th><th>Rest</th><th>PV-Status</th></tr></thead><tbody>"
            "<tr><td>Frühling 2025</td><td>12,00</td><td>10,50</td><td>22,50</td><td>0,00</td><td>22,50</td>"
            "<td>Teilwert</td></tr>"
            "</tbody></table>\n"
            "<h2>Datenstand</h2><ul><li>PV Haus: aktuell</li>"
            "<li>Tesla &lt;alt&gt; &amp; &quot;gecacht&quot;</li></ul></html>";
        QCOMPARE(made.html(), expected);
    }

    // The total of the 11th is still 1,50 from the studio, though the house shows a dash.
    void htmlOfAnEmptyReport()
    {
        // Absent values print a dash; an empty range still gives a whole page.
        const EnergyReport day =
            report(brussels(QDate(2025, 3, 11)), brussels(QDate(2025, 3, 11)), Resolution::day, "Tag", {});
        QVERIFY(day.html().contains("<tr><td>11.03.2025</td><td>—</td><td>1,50</td><td>1,50</td><td>0,00</td>"
                                    "<td>1,50</td><td>Teilwert</td></tr>"));
        QVERIFY(day.html().endsWith("<h2>Datenstand</h2><ul></ul></html>"));

        const EnergyReport empty =
            report(brussels(QDate(2025, 3, 12)), brussels(QDate(2025, 3, 10)), Resolution::year, "Leer", {});
        QVERIFY(empty.html().contains("</tr></thead><tbody></tbody></table>"));
        // The header keeps its newline even when no row follows it.
        QCOMPARE(empty.csv().count('\n'), 1);
        QCOMPARE(EnergyReport::fromJson(QJsonDocument::fromJson(empty.json()).object()), empty);
    }
};

// The moc file has to be included after the class, because a Q_OBJECT class declared in a source
// file needs its generated code compiled in the same place.
ENLUMO_TEST(EnergyReportTest)
#include "tst_EnergyReport.moc"
