/*
 * Turns scenarios into the bytes of one export file. JSON is written straight from the scenarios,
 * while HTML and CSV share one text table whose results are calculated anew for the export. The
 * table is complete before either writer starts, and each writer does its own escaping, so the
 * cells hold raw text until then. An empty list still gives an empty JSON array or a table with
 * just the heading row.
 */
#include "PVScenarioExport.h"

#include "core/NumberText.h"
#include "ui/CSVDocument.h"
#include "ui/HtmlText.h"

#include <QJsonDocument>
#include <QStringList>

namespace PVScenarioExport {

namespace {

// The order must match the cells appended in table(), since nothing but position ties a value to
// its heading.
const QStringList headers = {
    QStringLiteral("Szenario"),
    QStringLiteral("Investition EUR"),
    QStringLiteral("Kosten EUR/Jahr"),
    QStringLiteral("Jahre"),
    QStringLiteral("Realzins %"),
    QStringLiteral("Degradation %"),
    QStringLiteral("Ertrag Jahr 1 kWh"),
    QStringLiteral("Ersatz EUR"),
    QStringLiteral("Ersatzjahr"),
    QStringLiteral("Abschreibung EUR/Jahr"),
    QStringLiteral("Kapitalannuitaet EUR/Jahr"),
    QStringLiteral("LCOE EUR/kWh"),
};

// An absent value becomes an empty cell rather than 0, which would read as a real figure.
QString optionalNumber(const std::optional<double>& value)
{
    return value ? NumberText::plain(*value) : QString();
}

QList<QStringList> table(const QList<PVScenario>& scenarios)
{
    QList<QStringList> rows{headers};
    for (const PVScenario& scenario : scenarios) {
        const PVLifetimeAssumptions& a = scenario.assumptions;
        const PVLifetimeResult result = scenario.result();
        rows.append({
            scenario.name,
            NumberText::plain(scenario.investment),
            NumberText::plain(scenario.annualCost),
            QString::number(a.years),
            NumberText::plain(a.discountPercent),
            NumberText::plain(a.degradationPercent),
            optionalNumber(a.firstYearKWh),
            NumberText::plain(a.replacementCost),
            QString::number(a.replacementYear),
            NumberText::plain(result.depreciationPerYear),
            NumberText::plain(result.capitalAnnuity),
            optionalNumber(result.lcoe),
        });
    }
    return rows;
}

QByteArray json(const QList<PVScenario>& scenarios)
{
    QJsonArray array;
    for (const PVScenario& scenario : scenarios)
        array.append(scenario.toJson().sorted());
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

QByteArray html(const QList<QStringList>& rows)
{
    QString text = QStringLiteral(
        "<!doctype html><meta charset=utf-8><title>Enlumo Szenarien</title><style>body{font:15px "
        "system-ui;padding:24px}td{padding:8px;border-bottom:1px solid "
        "#ddd}</style><h1>PV-Lebensdauerszenarien</"
        "h1><p>Modellrechnung in heutigen Euro. Keine Tarifprognose, keine Steuerrechnung; leere LCOE = "
        "Ertragsannahme fehlt.</p><table>");
    for (const QStringList& row : rows) {
        text += QLatin1String("<tr>");
        // Scenario names are free text, so each cell is escaped; a name containing < or & would
        // otherwise be read as markup.
        for (const QString& cell : row)
            text += QLatin1String("<td>") + HtmlText::escaped(cell) + QLatin1String("</td>");
        text += QLatin1String("</tr>");
    }
    text += QLatin1String("</table>");
    return text.toUtf8();
}

QString csvCell(QString cell)
{
    // A spreadsheet runs a cell that starts like this as a formula; a tab or
    // carriage return in front is skipped the same way.
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The name =1+1 leaves this function as "'=1+1", with the apostrophe inside the quotes. An
    // empty cell has no front character to look at and becomes a bare pair of quotes.
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    // A quote inside the cell is doubled, as CSV requires: a"b becomes "a""b". Semicolons and line
    // breaks can stay as they are because the whole cell is quoted.
    cell.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QByteArray csv(const QList<QStringList>& rows)
{
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row)
            cells.append(csvCell(cell));
        lines.append(cells.join(QLatin1Char(';')));
    }
    return CSVDocument{lines.join(QLatin1Char('\n'))}.bytes();
}

} // namespace

QByteArray data(const QList<PVScenario>& scenarios, const QString& format)
{
    // On the JSON path this is the only check, as toJson() does not validate.
    for (const PVScenario& scenario : scenarios)
        scenario.validate();
    if (format == QLatin1String("JSON"))
        return json(scenarios);
    const QList<QStringList> rows = table(scenarios);
    if (format == QLatin1String("HTML"))
        return html(rows);
    return csv(rows);
}

} // namespace PVScenarioExport
