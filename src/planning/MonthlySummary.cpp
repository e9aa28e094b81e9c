#include "MonthlySummary.h"

#include "PlanningJson.h"
#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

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
