/*
 * Pins down the exact output of the scenario export in its three formats. Scenarios from basis()
 * and withoutYield() go into PVScenarioExport::data(), and the returned bytes are compared with
 * constants and row builders kept here. CSV and HTML are tables that include calculated figures,
 * while JSON holds just the scenarios' own input and can be read back. Other tests cover escaping,
 * the choice of format by name and the errors for invalid scenarios.
 */
#include "core/MeterError.h"
#include "economics/PVScenarioExport.h"
#include "support/TestRegistry.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <cmath>

// Needed for the data column that holds a list of scenarios.
Q_DECLARE_METATYPE(PVScenario)

namespace {

// The UTF-8 byte order mark. It starts the CSV output only, so the tests also use it to recognise
// that format.
const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");
// Compared byte for byte, so a change to the page's style or wording has to be made here too.
const QByteArray htmlOpening =
    "<!doctype html><meta charset=utf-8><title>Enlumo Szenarien</title><style>body{font:15px "
    "system-ui;padding:24px}td{padding:8px;border-bottom:1px solid "
    "#ddd}</style><h1>PV-Lebensdauerszenarien</h1>"
    "<p>Modellrechnung in heutigen Euro. Keine Tarifprognose, keine Steuerrechnung; leere LCOE = "
    "Ertragsannahme "
    "fehlt.</p><table>";
// Ends without a line feed: each data row brings its own in front, so an empty export is just the
// mark and this line.
const QByteArray csvHeader = "\"Szenario\";\"Investition EUR\";\"Kosten EUR/Jahr\";\"Jahre\";\"Realzins %\";"
                             "\"Degradation %\";\"Ertrag Jahr 1 kWh\";\"Ersatz EUR\";\"Ersatzjahr\";"
                             "\"Abschreibung EUR/Jahr\";\"Kapitalannuitaet EUR/Jahr\";\"LCOE EUR/kWh\"";
// The same twelve columns in the same order as the CSV heading, written as ordinary cells.
const QByteArray htmlHeader =
    "<tr><td>Szenario</td><td>Investition EUR</td><td>Kosten EUR/Jahr</td><td>Jahre</td>"
    "<td>Realzins %</td><td>Degradation %</td><td>Ertrag Jahr 1 kWh</td><td>Ersatz EUR</td>"
    "<td>Ersatzjahr</td><td>Abschreibung EUR/Jahr</td><td>Kapitalannuitaet EUR/Jahr</td>"
    "<td>LCOE EUR/kWh</td></tr>";

// 12000 € over 20 years at 0 %, 0.5 % degradation, 8000 kWh in year 1.
PVScenario basis()
{
    // The life of 20 years, the rate of 0 %, the degradation of 0.5 % and the replacement in year
    // 12 come from the defaults; only the remaining values are set.
    PVScenario scenario;
    scenario.name = QStringLiteral("Basis");
    scenario.investment = 12000;
    scenario.annualCost = 150;
    scenario.assumptions.firstYearKWh = 8000;
    scenario.assumptions.replacementCost = 1500;
    return scenario;
}

// A scenario whose every cell is known exactly: no yield, so no LCOE.
PVScenario withoutYield(const QString& name)
{
    // At 0 % interest, 1000 / 10 gives 100.0 for both depreciation and annuity. The replacement
    // year is set to 5 so that it lies within the shorter life of ten years.
    PVScenario scenario;
    scenario.name = name;
    scenario.investment = 1000;
    scenario.annualCost = 12.5;
    scenario.assumptions.years = 10;
    scenario.assumptions.replacementYear = 5;
    return scenario;
}

// The name must already be escaped for CSV, because it is inserted as it stands. Years are printed
// as whole numbers and the other figures with a decimal point; a missing yield or LCOE becomes an
// empty quoted cell.
QByteArray csvRow(const QByteArray& name)
{
    return "\"" + name +
           "\";\"1000.0\";\"12.5\";\"10\";\"0.0\";\"0.5\";\"\";\"0.0\";\"5\";\"100.0\";\"100.0\";\"\"";
}

// The HTML counterpart of csvRow(), again with a name that is already escaped.
QByteArray htmlRow(const QByteArray& name)
{
    return "<tr><td>" + name +
           "</td><td>1000.0</td><td>12.5</td><td>10</td><td>0.0</td><td>0.5</td><td></td><td>0.0</td><td>5</"
           "td>"
           "<td>100.0</td><td>100.0</td><td></td></tr>";
}

// Returns an empty string when the export succeeds, which lets a valid scenario share the table
// with the invalid ones.
QString failure(const QList<PVScenario>& scenarios, const QString& format)
{
    try {
        PVScenarioExport::data(scenarios, format);
    } catch (const MeterError& error) {
        return error.message();
    }
    return {};
}

} // namespace

class PVScenarioExportTest : public QObject
{
    Q_OBJECT

private slots:
    // An empty list is not an error: the tables keep their heading and JSON is an empty array.
    void emptyList()
    {
        const QJsonDocument json =
            QJsonDocument::fromJson(PVScenarioExport::data({}, QStringLiteral("JSON")));
        QVERIFY(json.isArray());
        QVERIFY(json.array().isEmpty());
        QCOMPARE(PVScenarioExport::data({}, QStringLiteral("CSV")), bom + csvHeader);
        QCOMPARE(PVScenarioExport::data({}, QStringLiteral("HTML")), htmlOpening + htmlHeader + "</table>");
    }

    void rowsInBothTableFormats()
    {
        const QList<PVScenario> scenarios{withoutYield(QStringLiteral("Ohne Ertrag")), basis()};
        const QByteArray csv = PVScenarioExport::data(scenarios, QStringLiteral("CSV"));
        const QList<QByteArray> lines = csv.split('\n');
        // One heading and two rows. Splitting at line feeds works here because neither name
        // contains one.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0], bom + csvHeader);
        QCOMPARE(lines[1], csvRow("Ohne Ertrag"));
        QVERIFY(!csv.endsWith('\n'));
        // 1500 € replacement in year 12; LCOE = (12000 + 20·150 + 1500) / Σ 8000·0.995^(t−1).
        double energy = 0;
        for (int t = 1; t <= 20; ++t)
            energy += 8000 * std::pow(0.995, t - 1);
        const QList<QByteArray> cells = lines[2].split(';');
        QCOMPARE(cells.size(), 12);
        // The first eleven cells have short exact texts. The LCOE does not, so it is checked as a
        // number after its quotes are removed.
        QCOMPARE(cells.mid(0, 11),
                 (QList<QByteArray>{"\"Basis\"", "\"12000.0\"", "\"150.0\"", "\"20\"", "\"0.0\"", "\"0.5\"",
                                    "\"8000.0\"", "\"1500.0\"", "\"12\"", "\"600.0\"", "\"600.0\""}));
        const QByteArray lcoe = cells[11].mid(1, cells[11].size() - 2);
        // The narrow tolerance also requires the export to print nearly all digits of the number.
        QVERIFY2(std::fabs(lcoe.toDouble() - 16500 / energy) < 1e-12, lcoe.constData());
        QVERIFY(lcoe.contains('.') && !lcoe.contains(','));

        const QByteArray html = PVScenarioExport::data(scenarios, QStringLiteral("HTML"));
        QVERIFY(html.startsWith(htmlOpening + htmlHeader + htmlRow("Ohne Ertrag") + "<tr><td>Basis</td>"));
        // Both tables must print the LCOE with the same text.
        QVERIFY(html.endsWith("<td>" + lcoe + "</td></tr></table>"));
        QVERIFY(!html.startsWith(bom));
    }

    // In CSV a leading =, +, -, @, tab or carriage return gets an apostrophe in front, so that
    // spreadsheets treat the cell as text; HTML needs no such guard. The same characters later in
    // the name stay as they are.
    void cellsAreEscaped_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("csvCell");
        QTest::addColumn<QByteArray>("htmlCell");

        QTest::newRow("formula") << QStringLiteral("=SUMME(A1)") << QByteArray("'=SUMME(A1)")
                                 << QByteArray("=SUMME(A1)");
        QTest::newRow("plus") << QStringLiteral("+1") << QByteArray("'+1") << QByteArray("+1");
        QTest::newRow("minus") << QStringLiteral("-Variante") << QByteArray("'-Variante")
                               << QByteArray("-Variante");
        QTest::newRow("at") << QStringLiteral("@cmd") << QByteArray("'@cmd") << QByteArray("@cmd");
        QTest::newRow("tab") << QStringLiteral("\t=1+1") << QByteArray("'\t=1+1") << QByteArray("\t=1+1");
        QTest::newRow("carriage return")
            << QStringLiteral("\r=1") << QByteArray("'\r=1") << QByteArray("\r=1");
        QTest::newRow("formula character inside")
            << QStringLiteral("A=B") << QByteArray("A=B") << QByteArray("A=B");
        // CSV doubles a quote inside a quoted cell, while HTML replaces it with an entity.
        QTest::newRow("quotes") << QStringLiteral("Das \"neue\" Dach") << QByteArray("Das \"\"neue\"\" Dach")
                                << QByteArray("Das &quot;neue&quot; Dach");
        // The name already contains text that looks like entities. Each & is escaped once, so a
        // browser shows the name exactly as it was typed.
        QTest::newRow("ampersand first") << QStringLiteral("A & B &lt;c&gt;") << QByteArray("A & B &lt;c&gt;")
                                         << QByteArray("A &amp; B &amp;lt;c&amp;gt;");
        QTest::newRow("markup") << QStringLiteral("<b>fett</b>") << QByteArray("<b>fett</b>")
                                << QByteArray("&lt;b&gt;fett&lt;/b&gt;");
        // No escaping is needed, since the quotes around the cell keep the separator and the line
        // feed inside it.
        QTest::newRow("semicolon and line feed")
            << QStringLiteral("a;b\nc") << QByteArray("a;b\nc") << QByteArray("a;b\nc");
        // The literals are split after \xBC because the letter d is a hexadecimal digit and would
        // otherwise be read as part of the escape. Surrounding blanks must survive.
        QTest::newRow("untrimmed umlauts") << QStringLiteral("  Süd  ")
                                           << QByteArray("  S\xC3\xBC"
                                                         "d  ")
                                           << QByteArray("  S\xC3\xBC"
                                                         "d  ");
    }

    void cellsAreEscaped()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, csvCell);
        QFETCH(QByteArray, htmlCell);
        const QList<PVScenario> scenarios{withoutYield(name)};
        QCOMPARE(PVScenarioExport::data(scenarios, QStringLiteral("CSV")),
                 bom + csvHeader + "\n" + csvRow(csvCell));
        QCOMPARE(PVScenarioExport::data(scenarios, QStringLiteral("HTML")),
                 htmlOpening + htmlHeader + htmlRow(htmlCell) + "</table>");
    }

    // Minus zero is not less than zero, so it passes the cost check. Dividing it by ten years
    // keeps the sign, which is why three cells begin with a minus. The CSV guard looks at the
    // printed text and therefore applies to numbers as well.
    void minusZeroIsValidAndGuarded()
    {
        PVScenario scenario = withoutYield(QStringLiteral("Null"));
        scenario.investment = -0.0;
        scenario.annualCost = 0;
        const QByteArray csv = PVScenarioExport::data({scenario}, QStringLiteral("CSV"));
        QCOMPARE(csv.split('\n')[1],
                 QByteArray("\"Null\";\"'-0.0\";\"0.0\";\"10\";\"0.0\";\"0.5\";\"\";\"0.0\";\"5\";\"'-0.0\";"
                            "\"'-0.0\";\"\""));
        QVERIFY(PVScenarioExport::data({scenario}, QStringLiteral("HTML")).contains("<td>-0.0</td>"));
    }

    // Names are matched exactly, including case and blanks. Whatever is not JSON or HTML falls
    // back to CSV without an error.
    void formatNames_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("start");
        QTest::newRow("JSON") << QStringLiteral("JSON") << QByteArray("[");
        QTest::newRow("HTML") << QStringLiteral("HTML") << htmlOpening;
        QTest::newRow("CSV") << QStringLiteral("CSV") << bom;
        QTest::newRow("json in lower case") << QStringLiteral("json") << bom;
        QTest::newRow("html in lower case") << QStringLiteral("html") << bom;
        QTest::newRow("JSON with a blank") << QStringLiteral("JSON ") << bom;
        QTest::newRow("empty") << QString() << bom;
    }

    void formatNames()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, start);
        QVERIFY(PVScenarioExport::data({basis()}, format).startsWith(start));
    }

    void jsonIsPrettyAndSorted()
    {
        PVScenario scenario = basis();
        // Blanks around the name must come back unchanged after the round trip.
        scenario.name = QStringLiteral("  Basis  ");
        const QList<PVScenario> scenarios{scenario, withoutYield(QStringLiteral("B"))};
        const QByteArray bytes = PVScenarioExport::data(scenarios, QStringLiteral("JSON"));
        QVERIFY(bytes.contains("\n    {"));
        // Neither calculated figures nor the German column headings belong in the JSON.
        QVERIFY(!bytes.contains("depreciation") && !bytes.contains("Szenario\""));
        const QJsonArray array = QJsonDocument::fromJson(bytes).array();
        QCOMPARE(array.size(), 2);
        QList<PVScenario> back;
        for (const QJsonValue& value : array)
            back.append(PVScenario::fromJson(value.toObject()));
        QCOMPARE(back, scenarios);
        // A missing yield is left out of the object, not written as null or 0.
        QVERIFY(!array.at(1).toObject().value("assumptions").toObject().contains("firstYearKWh"));
        // Sorted keys: "annualCost" comes first, "name" after "investment".
        const qsizetype annualCost = bytes.indexOf("\"annualCost\"");
        QVERIFY(annualCost >= 0 && annualCost < bytes.indexOf("\"assumptions\""));
        QVERIFY(bytes.indexOf("\"investment\"") < bytes.indexOf("\"name\""));
        const QString id = array.at(0).toObject().value("id").toString();
        // Holds only if the identifier contains no lower-case letters.
        QCOMPARE(id, id.toUpper());
    }

    void invalidScenariosFailEveryFormat_data()
    {
        QTest::addColumn<QList<PVScenario>>("scenarios");
        QTest::addColumn<QString>("message");

        QTest::newRow("blank name") << QList<PVScenario>{withoutYield(QStringLiteral(" \n "))}
                                    << QStringLiteral("Szenarioname und Kosten prüfen.");
        PVScenario negative = basis();
        negative.annualCost = -0.01;
        QTest::newRow("negative cost")
            << QList<PVScenario>{negative} << QStringLiteral("Szenarioname und Kosten prüfen.");
        PVScenario undefinedCost = basis();
        // NaN is neither negative nor positive, so a plain test for values below 0 would let it
        // through; this row requires it to be refused.
        undefinedCost.investment = std::nan("");
        QTest::newRow("undefined investment")
            << QList<PVScenario>{undefinedCost} << QStringLiteral("Szenarioname und Kosten prüfen.");
        // This scenario breaks two rules, an empty name and 61 years, and the message shows that
        // the assumptions are checked first. The negative cost after it in the list is not
        // reported, because the first invalid scenario ends the export.
        PVScenario badLife = withoutYield(QString());
        badLife.assumptions.years = 61;
        QTest::newRow("assumptions before name, after a valid one")
            << QList<PVScenario>{basis(), badLife, negative}
            << QStringLiteral("Lebensdauer, Zinssatz, Degradation oder Ersatzinvestition ungültig.");
        PVScenario zeroYield = basis();
        zeroYield.assumptions.firstYearKWh = 0;
        QTest::newRow("zero first-year yield")
            << QList<PVScenario>{zeroYield}
            << QStringLiteral("Erwarteter Ertrag im ersten Betriebsjahr muss positiv sein.");
        PVScenario zero = basis();
        zero.investment = 0;
        // The empty message stands for success: an investment of 0 is allowed.
        QTest::newRow("investment 0 is valid") << QList<PVScenario>{zero} << QString();
    }

    void invalidScenariosFailEveryFormat()
    {
        QFETCH(QList<PVScenario>, scenarios);
        QFETCH(QString, message);
        // JSON contains no calculated figures but must still reject the same scenarios with the
        // same message as the tables.
        for (const QString& format : {QStringLiteral("JSON"), QStringLiteral("HTML"), QStringLiteral("CSV")})
            QCOMPARE(failure(scenarios, format), message);
    }
};

ENLUMO_TEST(PVScenarioExportTest)
#include "tst_PVScenarioExport.moc"
