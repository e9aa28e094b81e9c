/*
 * Checks a saved device evaluation, exports it as JSON, HTML or CSV, and converts it to and from
 * the stored JSON. fromJson() and decodeList() settle only whether keys and types fit, while
 * validated() holds the values to their rules. exported() runs validated() first, so the CSV and
 * HTML builders work on checked days, runs and price.
 */
#include "InsightReport.h"

#include "InsightMath.h"
#include "core/DataError.h"
#include "core/Dates.h"
#include "core/HistoryLines.h"
#include "core/Json.h"
#include "core/MeterError.h"
#include "core/NumberText.h"
#include "ui/DeviceExport.h"
#include "ui/HtmlText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <cmath>

namespace {

// Gives each broken rule the same message. With [[noreturn]] the compiler knows that code after a
// failed check is not reached.
[[noreturn]] void invalid()
{
    throw MeterError::invalid(QStringLiteral("Ungültige gespeicherte Geräteauswertung"));
}

// The finite test is needed for positive infinity, which passes the comparison with 0; NaN fails
// both. Zero is allowed.
bool amount(double value)
{
    return std::isfinite(value) && value >= 0;
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// The 36-character form "8-4-4-4-12" alone; QUuid would also take braces.
QUuid requireUuid(const QJsonObject& object, const QString& key)
{
    const QString text = Json::requireString(object, key);
    // The length is checked first and the loop runs only while wellFormed holds, so a text of
    // another size is never indexed. The dashes at 8, 13, 18 and 23 leave groups of 8, 4, 4, 4 and
    // 12 digits.
    bool wellFormed = text.size() == 36;
    for (qsizetype i = 0; wellFormed && i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        wellFormed = dash ? text[i] == QLatin1Char('-') : isHexDigit(text[i]);
    }
    // QUuid::fromString() returns a null id for text it cannot read instead of failing, so a
    // malformed id has to throw here.
    if (!wellFormed)
        throw DataError::schema(
            QStringLiteral("Das Feld „%1“ fehlt oder hat einen ungültigen Typ.").arg(key));
    return QUuid::fromString(text);
}

// Whole seconds in UTC with "Z".
QString utcSeconds(const QDateTime& instant)
{
    // toUTC() must come before formatting, as the "Z" is appended as plain text. Fractions are
    // cut: 14:30:05.900 at UTC+2 ends up as 12:30:05Z.
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Line feeds stand between the rows only, so the last row has none after it, and a report without
// days yields the header line alone.
QString csv(const InsightReport& report)
{
    QString text =
        QStringLiteral("Datum;Gerät;Beobachtet kWh;Abdeckung Prozent;Geschätzte Verbrauchskosten EUR\n");
    QString device = report.device;
    // Inside a quoted CSV field a quote is written twice: Pump "A" becomes "Pump ""A""". The outer
    // quotes also keep a semicolon in the name from opening a new column.
    device.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    const QString quoted = QLatin1Char('"') + device + QLatin1Char('"');
    QStringList lines;
    lines.reserve(report.days.size());
    for (const DeviceDay& day : report.days) {
        // Without a price the cost is an empty string, which keeps the fifth column in place. With
        // 1.5 kWh at 0.30 EUR it is 0.45, written to four decimals.
        const QString cost = report.price ? NumberText::fixed(day.kWh * *report.price, 4) : QString();
        lines.append(QStringList{day.day, quoted, NumberText::fixed(day.kWh, 6),
                                 NumberText::fixed(day.coverage() * 100, 2), cost}
                         .join(QLatin1Char(';')));
    }
    return text + lines.join(QLatin1Char('\n'));
}

QString html(const InsightReport& report)
{
    QString page = QStringLiteral(
        "<!doctype html><html lang='de'><meta charset='utf-8'><title>Enlumo Auswertung</title><style>"
        "body{font:16px system-ui;margin:40px}td,th{padding:8px;border-bottom:1px solid #ddd}"
        "table{border-collapse:collapse}</style><h1>");
    page += HtmlText::escaped(report.title);
    page += QStringLiteral("</h1><p>");
    page += HtmlText::escaped(report.device);
    page += QStringLiteral(" · ");
    page += report.from;
    page += QStringLiteral(" bis ");
    page += report.to;
    page += QStringLiteral("</p><p>Beobachtete Energie aus Leistungsintegration; keine Ergänzung von "
                           "Messlücken. Erstellt ");
    page += utcSeconds(report.created);
    page += QStringLiteral(".</p><table><tr><th>Tag</th><th>kWh beobachtet</th><th>Zeitabdeckung</th></tr>");
    for (const DeviceDay& day : report.days) {
        page += QStringLiteral("<tr><td>") + HtmlText::escaped(day.day) + QStringLiteral("</td><td>") +
                NumberText::fixedC(day.kWh, 4) + QStringLiteral("</td><td>") +
                NumberText::fixedC(day.coverage() * 100, 1) + QStringLiteral(" %</td></tr>");
    }
    page += QStringLiteral("</table><h2>Erkannte Vorgänge</h2><table><tr><th>Von</th><th>Bis</th>"
                           "<th>kWh beobachtet</th><th>Status</th></tr>");
    for (const DeviceRun& run : report.runs) {
        page += QStringLiteral("<tr><td>") + HtmlText::escaped(Dates::shortDateTime(run.start)) +
                QStringLiteral("</td><td>") + HtmlText::escaped(Dates::shortDateTime(run.end)) +
                QStringLiteral("</td><td>") + NumberText::fixedC(run.kWh, 4) + QStringLiteral("</td><td>") +
                HtmlText::escaped(run.status) + QStringLiteral("</td></tr>");
    }
    page += QStringLiteral("</table></html>");
    return page;
}

} // namespace

InsightReport InsightReport::validated() const
{
    const std::optional<QDate> first = Dates::parse(from);
    const std::optional<QDate> last = Dates::parse(to);
    if (!first || !last)
        invalid();
    if (*first > *last)
        invalid();
    if (price && !amount(*price))
        invalid();
    // The set keeps one entry per id, so a repeated id makes it smaller than the list: three days
    // with two distinct ids give 2 against 3. An empty list passes.
    QSet<QString> ids;
    for (const DeviceDay& day : days)
        ids.insert(day.id());
    if (ids.size() != days.size())
        invalid();
    for (const DeviceDay& day : days) {
        // Day keys are compared as text. With year, month and day at fixed width this is calendar
        // order, as 09-30 sorts before 10-01 within a year. Both ends of the period are allowed.
        if (!Dates::parse(day.day) || !amount(day.kWh) || !amount(day.seconds) || day.day < from ||
            day.day > to)
            invalid();
    }
    for (const DeviceRun& run : runs) {
        // The end may equal the start, since a run detected from a single sample begins and ends
        // on it.
        if (!run.start.isValid() || !run.end.isValid() || run.end < run.start || !amount(run.kWh))
            invalid();
    }
    return *this;
}

QByteArray InsightReport::exported(const QString& format) const
{
    const InsightReport report = validated();
    switch (DeviceExport::format(format)) {
    case DeviceExport::Format::json:
        return QJsonDocument(report.toJson()).toJson(QJsonDocument::Indented);
    case DeviceExport::Format::html:
        return html(report).toUtf8();
    case DeviceExport::Format::csv:
        break;
    }
    return csv(report).toUtf8();
}

QJsonObject InsightReport::toJson() const
{
    QJsonArray dayArray;
    for (const DeviceDay& day : days)
        dayArray.append(day.toJson());
    QJsonArray runArray;
    for (const DeviceRun& run : runs)
        runArray.append(run.toJson());
    QJsonObject object{
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("created"), HistoryLines::encodeInstant(created)},
        {QStringLiteral("title"), title},
        {QStringLiteral("from"), from},
        {QStringLiteral("to"), to},
        {QStringLiteral("device"), device},
        {QStringLiteral("days"), dayArray},
        {QStringLiteral("runs"), runArray},
    };
    if (price)
        object.insert(QStringLiteral("price"), *price);
    return object;
}

// The first field that does not fit throws, so no half-filled report gets out. A from later than
// to, or a negative price, still comes through here and is refused by validated().
InsightReport InsightReport::fromJson(const QJsonObject& object)
{
    InsightReport report;
    report.id = requireUuid(object, QStringLiteral("id"));
    report.created = HistoryLines::requireInstant(object, QStringLiteral("created"));
    report.title = Json::requireString(object, QStringLiteral("title"));
    report.from = Json::requireString(object, QStringLiteral("from"));
    report.to = Json::requireString(object, QStringLiteral("to"));
    report.device = Json::requireString(object, QStringLiteral("device"));
    for (const QJsonObject& day : Json::requireObjectArray(object, QStringLiteral("days")))
        report.days.append(DeviceDay::fromJson(day));
    for (const QJsonObject& run : Json::requireObjectArray(object, QStringLiteral("runs")))
        report.runs.append(DeviceRun::fromJson(run));
    report.price = Json::optionalDouble(object, QStringLiteral("price"));
    return report;
}

QByteArray InsightReport::encodeList(const QList<InsightReport>& reports)
{
    QJsonArray array;
    for (const InsightReport& report : reports)
        array.append(report.toJson());
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A single bad entry fails the whole list, since the exception leaves before reports is returned.
// An empty array gives an empty list.
QList<InsightReport> InsightReport::decodeList(const QByteArray& bytes)
{
    const QJsonDocument document = Json::parse(bytes);
    if (!document.isArray())
        throw DataError::schema(QStringLiteral("Die gespeicherten Geräteauswertungen sind keine Liste."));
    QList<InsightReport> reports;
    for (const QJsonValue& element : document.array()) {
        if (!element.isObject())
            throw DataError::schema(
                QStringLiteral("Ein Eintrag der gespeicherten Geräteauswertungen ist kein JSON-Objekt."));
        reports.append(fromJson(element.toObject()));
    }
    return reports;
}
