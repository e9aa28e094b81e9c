/*
 * Builds an evaluation from daily energy rows and converts it to JSON, CSV and HTML, and from JSON
 * back. The public constructor filters by day and aggregates once; the exports then work from the
 * stored members, so later changes in the feeds do not reach an existing evaluation. toJson and
 * fromJson must agree on the same nine keys, since whatever one writes the other demands. Decoding
 * bypasses the public constructor, because the stored rows are already filtered and aggregated and
 * the id and creation time must survive.
 */
#include "EnergyReport.h"

#include "core/DataError.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/NumberText.h"
#include "feeds/EnergyMath.h"
#include "ui/HtmlText.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// ISO 8601 as the report files write it: UTC, "Z", whole seconds.
QString isoDate(const QDateTime& instant)
{
    // The conversion to UTC makes Qt append "Z"; this format drops milliseconds. 14:30:05.250 at
    // UTC+2 becomes 12:30:05Z.
    return instant.toUTC().toString(Qt::ISODate);
}

// Declared noreturn so that a caller may use the checked value right after the call, as fromJson
// does when it dereferences the resolution.
[[noreturn]] void wrongType(const QString& key)
{
    throw DataError::schema(QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
}

QJsonArray requireObjects(const QJsonObject& object, const QString& key)
{
    const QJsonArray array = Json::requireArray(object, key);
    // Checked before the first element is decoded: toObject() would turn a number or string into
    // an empty object without any error.
    if (!Json::isArrayOfObjects(array))
        wrongType(key);
    return array;
}

// An unknown value becomes a dash and not 0.00, so it stays distinct from a measured zero.
QString cell(std::optional<double> value)
{
    return value ? NumberText::fixed(*value, 2) : QStringLiteral("—");
}

} // namespace

EnergyReport::EnergyReport(QString title, QDateTime from, QDateTime through, Resolution resolution,
                           const QList<EnergyRow>& dailyRows, QStringList sourceStatus,
                           const QList<MeterReading>& meterReadings)
    : m_id(QUuid::createUuid()), m_title(std::move(title)),
      // The files keep whole seconds; so does the report, and reads back equal.
      m_created(QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC)),
      m_from(std::move(from)), m_through(std::move(through)), m_resolution(resolution),
      m_sourceStatus(std::move(sourceStatus))
{
    const QDate first = Dates::day(m_from);
    const QDate last = Dates::day(m_through);
    QList<EnergyRow> kept;
    for (const EnergyRow& row : dailyRows) {
        // Filtering comes before aggregation, so a period at the edge covers just the chosen days:
        // with months and a range from 10 to 20 March, the March row is built from those eleven
        // days alone.
        if (row.date >= first && row.date <= last)
            kept.append(row);
    }
    // The daily rows are not kept, so another resolution needs a new evaluation.
    m_rows = EnergyMath::aggregate(kept, m_resolution);

    // Day keys order like the days they name.
    const QString firstKey = Dates::key(first);
    const QString lastKey = Dates::key(last);
    for (const MeterReading& reading : meterReadings) {
        if (reading.day >= firstKey && reading.day <= lastKey)
            m_meterReadings.append(reading);
    }
}

QJsonObject EnergyReport::toJson() const
{
    QJsonArray rows;
    for (const EnergyRow& row : m_rows)
        rows.append(row.toJson());
    QJsonArray readings;
    for (const MeterReading& reading : m_meterReadings)
        readings.append(reading.toJson());
    // QJsonObject sorts its keys, so the order here has no effect on the output.
    return QJsonObject{
        {QStringLiteral("id"), m_id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), m_title},
        {QStringLiteral("created"), isoDate(m_created)},
        {QStringLiteral("from"), isoDate(m_from)},
        {QStringLiteral("through"), isoDate(m_through)},
        {QStringLiteral("resolution"), m_resolution.rawValue()},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("sourceStatus"), QJsonArray::fromStringList(m_sourceStatus)},
        {QStringLiteral("meterReadings"), readings},
    };
}

EnergyReport EnergyReport::fromJson(const QJsonObject& object)
{
    EnergyReport report;
    report.m_id = QUuid::fromString(Json::requireString(object, QStringLiteral("id")));
    // fromString does not throw; malformed text yields the null id, which is caught here.
    if (report.m_id.isNull())
        wrongType(QStringLiteral("id"));
    report.m_title = Json::requireString(object, QStringLiteral("title"));
    report.m_created = Json::requireDate(object, QStringLiteral("created"));
    report.m_from = Json::requireDate(object, QStringLiteral("from"));
    report.m_through = Json::requireDate(object, QStringLiteral("through"));
    const auto resolution =
        Resolution::fromRawValue(Json::requireString(object, QStringLiteral("resolution")));
    if (!resolution)
        wrongType(QStringLiteral("resolution"));
    report.m_resolution = *resolution;
    for (const QJsonValue& row : requireObjects(object, QStringLiteral("rows")))
        report.m_rows.append(EnergyRow::fromJson(row.toObject()));
    for (const QJsonValue& line : Json::requireArray(object, QStringLiteral("sourceStatus"))) {
        // toString() would turn a non-string into an empty line, so each element is checked first.
        if (!line.isString())
            wrongType(QStringLiteral("sourceStatus"));
        report.m_sourceStatus.append(line.toString());
    }
    for (const QJsonValue& reading : requireObjects(object, QStringLiteral("meterReadings")))
        report.m_meterReadings.append(MeterReading::fromJson(reading.toObject()));
    return report;
}

QByteArray EnergyReport::json() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Indented);
}

QString EnergyReport::csv() const
{
    return EnergyMath::csv(m_rows, m_resolution);
}

QString EnergyReport::html() const
{
    const QString title = HtmlText::escaped(m_title);
    QString page;
    page += QStringLiteral("<!doctype html><html lang=\"de\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
                           "content=\"width=device-width\"><title>");
    page += title;
    // The colour rules address columns by position: 2 house, 3 studio, 4 total, 5 wallbox. Moving
    // a column means changing these rules, the header cells and the value list in the row loop
    // together.
    page += QStringLiteral(
        "</title>\n<style>body{font:16px system-ui;margin:40px;color:#17251e}table{border-collapse:collapse;"
        "width:100%}td,th{padding:10px;border-bottom:1px solid #ccc;text-align:right}td:first-child,"
        "th:first-child{text-align:left}td:nth-child(2){color:#14662e}td:nth-child(3){color:#547619}"
        "td:nth-child(4){color:#198f54}td:nth-child(5){color:#3275db}p{max-width:1000px}"
        "thead{background:#edf3ef}</style>\n<h1>");
    page += title;
    // The range is shown as day keys, the creation time in UTC, so it can differ from a wall clock
    // by the zone's offset.
    page += QStringLiteral("</h1><p>") + Dates::key(m_from) + QStringLiteral(" bis ") +
            Dates::key(m_through) + QStringLiteral(" · ") + m_resolution.rawValue() +
            QStringLiteral(" · Erstellt: ") + HtmlText::escaped(isoDate(m_created));
    page += QStringLiteral("</p>\n<p>Alle Energiewerte in kWh. Rest = PV minus erfasste Wallboxenergie, kein "
                           "gemessener Hausverbrauch. — = unbekannt; Teilwerte bedeuten unvollständige "
                           "PV-Abdeckung. Randperioden enthalten nur ausgewählte Tage.</p>\n");
    page +=
        QStringLiteral("<table><thead><tr><th>Zeitraum</th><th>PV Haus</th><th>PV Atelier</th><th>PV "
                       "gesamt</th><th>Wallboxen</th><th>Rest</th><th>PV-Status</th></tr></thead><tbody>");
    for (const EnergyRow& row : m_rows) {
        page += QStringLiteral("<tr><td>") + HtmlText::escaped(m_resolution.label(row.date));
        for (const auto value : {row.house, row.studio, row.generation(), row.wallbox, row.balance()})
            page += QStringLiteral("</td><td>") + cell(value);
        page += QStringLiteral("</td><td>") +
                (row.complete() ? QStringLiteral("vollständig") : QStringLiteral("Teilwert")) +
                QStringLiteral("</td></tr>");
    }
    page += QStringLiteral("</tbody></table>\n<h2>Datenstand</h2><ul>");
    for (const QString& line : m_sourceStatus)
        page += QStringLiteral("<li>") + HtmlText::escaped(line) + QStringLiteral("</li>");
    page += QStringLiteral("</ul></html>");
    return page;
}
