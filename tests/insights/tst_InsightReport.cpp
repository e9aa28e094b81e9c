/*
 * Tests a saved device report: which contents validated() accepts, how the report is written to
 * JSON and read back, and the text of its CSV, HTML and JSON exports. Most tests start from
 * fixture(), a valid report with characters that need quoting or escaping, and change single
 * fields of it. Two errors are kept apart: DataError for JSON of the wrong form, MeterError for a
 * well-formed report with impossible contents. Export texts are compared in full, so a new wording
 * or number format has to be entered here too.
 */
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/MeterError.h"
#include "insights/InsightReport.h"
#include "support/TestRegistry.h"
#include "ui/DeviceExport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <functional>
#include <limits>

namespace {

QDateTime brussels(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2026, month, day), QTime(hour, minute), Dates::timeZone());
}

// A device name with a quote, a title holding an entity, no price.
InsightReport fixture()
{
    InsightReport report;
    report.id = QUuid::fromString(QStringLiteral("6f1c2b9e-3d4a-4e8b-9c71-2a5d8e0f4b13"));
    // The quarter second shows what becomes of fractions: JSON keeps it, the HTML text stops at
    // the whole second. 0.25 is exact in binary, so no rounding gets into the comparison.
    report.created = QDateTime::fromMSecsSinceEpoch(1773303330250, Qt::UTC); // 2026-03-12T08:15:30.250Z
    report.title = "Keller &lt;Test&gt;";
    report.from = "2026-03-10";
    report.to = "2026-03-11";
    report.device = "Trockner \"Bosch\"";
    // 64800 of 86400 seconds are the 75 percent coverage that the exports print; the second day is
    // complete with 100.
    report.days = {{"Tapo:1", "2026-03-10", 1.5, 64800}, {"Tapo:1", "2026-03-11", 0.25, 86400}};
    report.runs = {
        {"Tapo:1", brussels(3, 10, 7, 5), brussels(3, 10, 9, 35), 1.25, "Beendet · automatisch erkannt"}};
    return report;
}

struct Rule
{
    const char* name;
    std::function<void(InsightReport&)> change;
    bool passes;
};

} // namespace

class InsightReportTest : public QObject
{
    Q_OBJECT

private slots:
    void validation()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Some limits are wider than they may seem: a price of 0 is valid, a run may have no
        // length or lie outside the period, and title and device may be empty. Days are held more
        // strictly: 2026-02-30 has the right form but fails, as it is no calendar date.
        const std::vector<Rule> rules{
            {"fixture", [](InsightReport&) {}, true},
            {"from after to", [](InsightReport& r) { r.from = "2026-03-12"; }, false},
            {"from equals to",
             [](InsightReport& r) {
                 // The fixture's second day would now lie after the end and make the report
                 // invalid, so it has to go as well.
                 r.to = "2026-03-10";
                 r.days.removeLast();
             },
             true},
            {"from not a day key", [](InsightReport& r) { r.from = "2026-3-10"; }, false},
            {"to not a day", [](InsightReport& r) { r.to = "2026-02-30"; }, false},
            {"price 0", [](InsightReport& r) { r.price = 0.0; }, true},
            {"price negative", [](InsightReport& r) { r.price = -0.01; }, false},
            {"price NaN", [=](InsightReport& r) { r.price = nan; }, false},
            {"day twice", [](InsightReport& r) { r.days.append(r.days.first()); }, false},
            {"same day, other device",
             [](InsightReport& r) {
                 // A day may occur once for each device; just the pair of device and day has to be
                 // unique.
                 r.days.append({"Tapo:2", "2026-03-10", 1, 1});
             },
             true},
            {"day after to",
             [](InsightReport& r) {
                 r.days.append({"Tapo:1", "2026-03-12", 1, 1});
             },
             false},
            {"day before from",
             [](InsightReport& r) {
                 r.days.append({"Tapo:1", "2026-03-09", 1, 1});
             },
             false},
            {"day key invalid", [](InsightReport& r) { r.days[0].day = "2026-03-1x"; }, false},
            {"day kWh negative", [](InsightReport& r) { r.days[0].kWh = -1; }, false},
            {"day seconds NaN", [=](InsightReport& r) { r.days[0].seconds = nan; }, false},
            {"run ends before it starts",
             [](InsightReport& r) { r.runs[0].end = r.runs[0].start.addSecs(-1); }, false},
            {"run of no length", [](InsightReport& r) { r.runs[0].end = r.runs[0].start; }, true},
            {"run outside the period",
             [](InsightReport& r) { r.runs[0].start = r.runs[0].start.addDays(-30); }, true},
            {"run kWh infinite",
             [](InsightReport& r) { r.runs[0].kWh = std::numeric_limits<double>::infinity(); }, false},
            {"empty title and device",
             [](InsightReport& r) {
                 r.title.clear();
                 r.device.clear();
             },
             true},
        };
        for (const Rule& rule : rules) {
            InsightReport report = fixture();
            rule.change(report);
            bool passed = true;
            try {
                // validated() returns the report, which must come back unaltered. For an invalid
                // one it throws, and no comparison takes place.
                QCOMPARE(report.validated().toJson(), report.toJson());
            } catch (const MeterError& error) {
                QCOMPARE(error.message(), "Ungültige gespeicherte Geräteauswertung");
                passed = false;
            }
            QVERIFY2(passed == rule.passes, rule.name);
            // Exporting has to refuse what validated() refuses, so that an invalid report does not
            // end up in a file.
            if (!rule.passes)
                QVERIFY_THROWS_EXCEPTION(MeterError, report.exported("CSV"));
        }
    }

    void jsonForm()
    {
        const InsightReport report = fixture();
        const QJsonObject json = report.toJson();
        // Upper case without braces, whereas QUuid::toString() by default gives lower case with
        // braces.
        QCOMPARE(json.value("id").toString(), "6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13");
        // Seconds with their fraction, less 978307200: 1773303330.25 becomes 794996130.25, the
        // number in the text of jsonExport(). Writing and reading must use the same offset, or
        // saved times would shift.
        QCOMPARE(json.value("created").toDouble(), 1773303330.25 - 978307200);
        QVERIFY(!json.contains("price"));

        const InsightReport back = InsightReport::fromJson(json);
        QCOMPARE(back.id, report.id);
        QCOMPARE(back.created, report.created);
        QCOMPARE(back.days, report.days);
        // QDateTime compares instants, so this does not settle which zone a decoded time is in.
        QCOMPARE(back.runs.first().start, report.runs.first().start);
        QVERIFY(!back.price);

        QJsonObject priced = json;
        priced.insert("price", 0.32);
        QCOMPARE(InsightReport::fromJson(priced).price, std::optional<double>(0.32));
        // Reading accepts more than writing produces: null means no price, just like a missing
        // key.
        priced.insert("price", QJsonValue::Null);
        QVERIFY(!InsightReport::fromJson(priced).price);

        // Both entries have the same id, and the list must still keep the two of them.
        const QList<InsightReport> list =
            InsightReport::decodeList(InsightReport::encodeList({report, report}));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].title, report.title);
        QVERIFY(!InsightReport::encodeList({report}).contains('\n'));
    }

    void strictDecoding_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value"); // undefined: the key is removed
        // These keys are required. price is left out here, since a report without one is valid.
        for (const char* key : {"id", "created", "title", "from", "to", "device", "days", "runs"})
            QTest::newRow(key) << key << QJsonValue(QJsonValue::Undefined);
        // QUuid::fromString accepts braces, so the reader has to check the form itself to turn
        // this id down.
        QTest::newRow("id with braces") << "id" << QJsonValue("{6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13}");
        QTest::newRow("id without dashes") << "id" << QJsonValue("6F1C2B9E3D4A4E8B9C712A5D8E0F4B13");
        QTest::newRow("created as ISO text") << "created" << QJsonValue("2026-03-12T08:15:30Z");
        QTest::newRow("price as text") << "price" << QJsonValue("0.32");
        // The checks have to reach into the lists: an element of the wrong type fails here, and an
        // object with a key missing in the next row.
        QTest::newRow("day not an object") << "days" << QJsonValue(QJsonArray{1});
        QTest::newRow("run without status")
            << "runs"
            << QJsonValue(QJsonArray{QJsonObject{{"device", "a"}, {"start", 1}, {"end", 2}, {"kWh", 0}}});
    }
    void strictDecoding()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QJsonObject json = fixture().toJson();
        if (value.isUndefined())
            json.remove(key);
        else
            json.insert(key, value);
        QVERIFY_THROWS_EXCEPTION(DataError, InsightReport::fromJson(json));
    }

    void listIsAnArrayOfObjects()
    {
        QVERIFY(InsightReport::decodeList("[]").isEmpty());
        // A wrong outer type or a single wrong element fails the whole list; nothing is skipped.
        QVERIFY_THROWS_EXCEPTION(DataError, InsightReport::decodeList("{}"));
        QVERIFY_THROWS_EXCEPTION(DataError, InsightReport::decodeList("[1]"));
        // A lower-case id reads as the same identity.
        QJsonObject json = fixture().toJson();
        json.insert("id", "6f1c2b9e-3d4a-4e8b-9c71-2a5d8e0f4b13");
        QCOMPARE(InsightReport::fromJson(json).id, fixture().id);
    }

    void csvExport()
    {
        InsightReport report = fixture();
        const QByteArray header =
            "Datum;Gerät;Beobachtet kWh;Abdeckung Prozent;Geschätzte Verbrauchskosten EUR\n";
        // Numbers have a decimal comma, with six places for kWh and two for percent, and quotes
        // are doubled inside a quoted field. Without a price the last field is empty but keeps its
        // semicolon, so each row has five fields. Rows are joined by line breaks and the last has
        // none.
        QCOMPARE(report.exported("CSV"), header + "2026-03-10;\"Trockner \"\"Bosch\"\"\";1,500000;75,00;\n"
                                                  "2026-03-11;\"Trockner \"\"Bosch\"\"\";0,250000;100,00;");
        QVERIFY(!report.exported("CSV").startsWith("\xEF\xBB\xBF"));
        // Only "JSON" and "HTML" choose another format.
        QCOMPARE(report.exported("json"), report.exported("CSV"));
        QCOMPARE(report.exported(""), report.exported("CSV"));

        report.price = 0.32;
        QCOMPARE(report.exported("CSV"), header +
                                             "2026-03-10;\"Trockner \"\"Bosch\"\"\";1,500000;75,00;0,4800\n"
                                             "2026-03-11;\"Trockner \"\"Bosch\"\"\";0,250000;100,00;0,0800");
        // Zero is a price and prints as 0,0000; the field stays empty just for a missing one.
        report.price = 0.0;
        QVERIFY(report.exported("CSV").endsWith(";100,00;0,0000"));
        report.days.clear();
        QCOMPARE(report.exported("CSV"), header);
    }

    void htmlExport()
    {
        // Numbers have a decimal point here, unlike in the CSV. The ampersands in the title are
        // escaped once more, so a browser shows the entity as it was typed instead of resolving
        // it.
        const QByteArray html = fixture().exported("HTML");
        QCOMPARE(
            QString::fromUtf8(html),
            QString("<!doctype html><html lang='de'><meta charset='utf-8'><title>Enlumo Auswertung</title>"
                    "<style>body{font:16px system-ui;margin:40px}td,th{padding:8px;border-bottom:1px solid "
                    "#ddd}table{border-collapse:collapse}</style>"
                    "<h1>Keller &amp;lt;Test&amp;gt;</h1>"
                    "<p>Trockner &quot;Bosch&quot; · 2026-03-10 bis 2026-03-11</p>"
                    "<p>Beobachtete Energie aus Leistungsintegration; keine Ergänzung von Messlücken. "
                    "Erstellt 2026-03-12T08:15:30Z.</p>"
                    "<table><tr><th>Tag</th><th>kWh beobachtet</th><th>Zeitabdeckung</th></tr>"
                    "<tr><td>2026-03-10</td><td>1.5000</td><td>75.0 %</td></tr>"
                    "<tr><td>2026-03-11</td><td>0.2500</td><td>100.0 %</td></tr></table>"
                    "<h2>Erkannte Vorgänge</h2><table><tr><th>Von</th><th>Bis</th><th>kWh beobachtet</th>"
                    "<th>Status</th></tr>"
                    "<tr><td>10.03.2026, 07:05</td><td>10.03.2026, 09:35</td><td>1.2500</td>"
                    "<td>Beendet · automatisch erkannt</td></tr></table></html>"));
        QVERIFY(!html.contains('\n'));
    }

    void jsonExport()
    {
        InsightReport report = fixture();
        // Fewer entries keep the expected text short. The report stays valid with one day for a
        // period of two, so days may be missing from it.
        report.runs.clear();
        report.days.removeLast();
        const QByteArray json = report.exported("JSON");
        // QJsonObject keeps its keys sorted, so they appear in alphabetical order and not in that
        // of the fields. The device's quotes are escaped, the title's entity is left as it is, and
        // price is absent.
        QCOMPARE(json, QByteArray("{\n"
                                  "    \"created\": 794996130.25,\n"
                                  "    \"days\": [\n"
                                  "        {\n"
                                  "            \"day\": \"2026-03-10\",\n"
                                  "            \"device\": \"Tapo:1\",\n"
                                  "            \"kWh\": 1.5,\n"
                                  "            \"seconds\": 64800\n"
                                  "        }\n"
                                  "    ],\n"
                                  "    \"device\": \"Trockner \\\"Bosch\\\"\",\n"
                                  "    \"from\": \"2026-03-10\",\n"
                                  "    \"id\": \"6F1C2B9E-3D4A-4E8B-9C71-2A5D8E0F4B13\",\n"
                                  "    \"runs\": [\n"
                                  "    ],\n"
                                  "    \"title\": \"Keller &lt;Test&gt;\",\n"
                                  "    \"to\": \"2026-03-11\"\n"
                                  "}\n"));
        // The export is a single object in the saved form, so fromJson() can read it directly.
        const InsightReport back = InsightReport::fromJson(QJsonDocument::fromJson(json).object());
        QVERIFY(!back.price);
        QCOMPARE(back.days, report.days);
    }

    void exportFormats()
    {
        using Format = DeviceExport::Format;
        QCOMPARE(DeviceExport::formats(), (std::array<Format, 3>{Format::json, Format::csv, Format::html}));
        QCOMPARE(DeviceExport::format("JSON"), Format::json);
        QCOMPARE(DeviceExport::format("HTML"), Format::html);
        // The match is case-sensitive and falls back to CSV, as in InsightReport::exported(). If
        // the two differed, a file could hold one format and carry the suffix of another.
        QCOMPARE(DeviceExport::format("Html"), Format::csv);
        QCOMPARE(DeviceExport::format("CSV"), Format::csv);
        QCOMPARE(DeviceExport::mimeType(Format::json), "application/json");
        QCOMPARE(DeviceExport::mimeType(Format::csv), "text/csv");
        QCOMPARE(DeviceExport::mimeType(Format::html), "text/html");
        QCOMPARE(DeviceExport::suffix(Format::html), "html");
        QCOMPARE(DeviceExport::suffix(Format::csv), "csv");
        QCOMPARE(DeviceExport::suffix(Format::json), "json");
    }
};

ENLUMO_TEST(InsightReportTest)
#include "tst_InsightReport.moc"
