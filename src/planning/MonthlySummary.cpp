/*
 * Presents a stored monthly report as plain text or as an HTML page, and converts single reports
 * and whole lists to and from JSON. The lines are stored as finished text, so an old report shows
 * what was written then and is not recalculated. Decoding is all or nothing: one bad entry rejects
 * the whole list.
 */
#include "MonthlySummary.h"

#include "PlanningJson.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "ui/HtmlText.h"

#include <QJsonArray>
#include <QJsonDocument>

QString MonthlySummary::title() const
{
    return QStringLiteral("Enlumo · Monatsbericht ") + month;
}

QString MonthlySummary::createdLine() const
{
    return QStringLiteral("Erstellt: ") + Dates::shortDateTime(created);
}

// Title and creation line are joined like the report lines, so an empty report still yields these
// two.
QString MonthlySummary::text() const
{
    QStringList parts{title(), createdLine()};
    parts << lines;
    return parts.join(QStringLiteral("\n\n"));
}

// The style sits in the page itself, so it needs no other file. Whatever is inserted goes through
// HtmlText::escaped(), so that a "<" or "&" in a device name, for example, appears as text and
// does not become markup.
QString MonthlySummary::html() const
{
    QString page = QStringLiteral(
        "<!doctype html><html lang='de'><meta charset='utf-8'><title>Enlumo Monatsbericht</title><style>"
        "body{font:17px system-ui;max-width:900px;margin:50px auto;color:#173023}h1{color:#197444}"
        "p{line-height:1.6;border-bottom:1px solid #ddd;padding-bottom:12px}</style><h1>Enlumo · ");
    page += HtmlText::escaped(month) + QStringLiteral("</h1>");
    for (const QString& line : lines)
        page += QStringLiteral("<p>") + HtmlText::escaped(line) + QStringLiteral("</p>");
    page += QStringLiteral("<footer>Erstellt: ") + HtmlText::escaped(Dates::shortDateTime(created)) +
            QStringLiteral("</footer></html>");
    return page;
}

QJsonObject MonthlySummary::toJson() const
{
    return {{QStringLiteral("month"), month},
            {QStringLiteral("created"), HistoryLines::encodeInstant(created)},
            {QStringLiteral("lines"), QJsonArray::fromStringList(lines)}};
}

MonthlySummary MonthlySummary::fromJson(const QJsonObject& object)
{
    MonthlySummary report;
    report.month = Json::requireString(object, QStringLiteral("month"));
    report.created = HistoryLines::requireInstant(object, QStringLiteral("created"));
    for (const QJsonValue& line : Json::requireArray(object, QStringLiteral("lines"))) {
        // Checked before the conversion, because toString() would turn a number or an object into
        // an empty line without notice.
        if (!line.isString())
            PlanningJson::wrongType(QStringLiteral("lines"));
        report.lines.append(line.toString());
    }
    return report;
}

QByteArray MonthlySummary::encodeList(const QList<MonthlySummary>& reports)
{
    QJsonArray array;
    for (const MonthlySummary& report : reports)
        array.append(report.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<MonthlySummary> MonthlySummary::decodeList(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    // array() of a document that is no array is empty, so without this check a wrong file would
    // pass for a list without reports.
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die Monatsberichte sind keine Liste."));
    QList<MonthlySummary> reports;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(QStringLiteral("Ein Monatsbericht ist kein JSON-Objekt."));
        reports.append(MonthlySummary::fromJson(element.toObject()));
    }
    return reports;
}
