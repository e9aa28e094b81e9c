#include "HistoricalCOCITER.h"

#include "PVChecks.h"
#include "SupplierWebsite.h"
#include "core/Dates.h"
#include "core/Json.h"
#include "core/MeterError.h"

#include <QSet>
#include <cmath>

namespace {

void putOptional(QJsonObject& object, const QString& key, const std::optional<double>& value)
{
    if (value)
        object.insert(key, *value);
}

} // namespace

std::optional<double> HistoricalCOCITER::Row::calculated() const
{
    double energy = 0;
    if (coefficient && constant && index)
        energy = (*constant + *coefficient * *index) * (1 + vat);
    else if (fixedCT)
        energy = *fixedCT;
    else
        return std::nullopt;
    if (floorCT && energy < *floorCT)
        energy = *floorCT;
    if (capCT && energy > *capCT)
        energy = *capCT;
    return (renewableCT + energy) / 100;
}

QJsonObject HistoricalCOCITER::Row::toJson() const
{
    QJsonObject object{{QStringLiteral("month"), month},   {QStringLiteral("source"), source},
                       {QStringLiteral("sha256"), sha256}, {QStringLiteral("note"), note},
                       {QStringLiteral("vat"), vat},       {QStringLiteral("renewableCT"), renewableCT}};
    putOptional(object, QStringLiteral("coefficient"), coefficient);
    putOptional(object, QStringLiteral("constant"), constant);
    putOptional(object, QStringLiteral("fixedCT"), fixedCT);
    putOptional(object, QStringLiteral("capCT"), capCT);
    putOptional(object, QStringLiteral("floorCT"), floorCT);
    putOptional(object, QStringLiteral("index"), index);
    putOptional(object, QStringLiteral("price"), price);
    if (indexSource)
        object.insert(QStringLiteral("indexSource"), *indexSource);
    return object;
}

HistoricalCOCITER::Row HistoricalCOCITER::Row::fromJson(const QJsonObject& object)
{
    Row row;
    row.month = Json::requireString(object, QStringLiteral("month"));
    row.source = Json::requireString(object, QStringLiteral("source"));
    row.sha256 = Json::requireString(object, QStringLiteral("sha256"));
    row.note = Json::requireString(object, QStringLiteral("note"));
    row.coefficient = Json::optionalDouble(object, QStringLiteral("coefficient"));
    row.constant = Json::optionalDouble(object, QStringLiteral("constant"));
    row.fixedCT = Json::optionalDouble(object, QStringLiteral("fixedCT"));
    row.capCT = Json::optionalDouble(object, QStringLiteral("capCT"));
    row.floorCT = Json::optionalDouble(object, QStringLiteral("floorCT"));
    row.index = Json::optionalDouble(object, QStringLiteral("index"));
    row.price = Json::optionalDouble(object, QStringLiteral("price"));
    row.vat = Json::requireDouble(object, QStringLiteral("vat"));
    row.renewableCT = Json::requireDouble(object, QStringLiteral("renewableCT"));
    row.indexSource = Json::optionalString(object, QStringLiteral("indexSource"));
    return row;
}

const HistoricalCOCITER& HistoricalCOCITER::validated() const
{
    QSet<QString> months;
    bool unique = true;
    for (const Row& row : rows) {
        if (months.contains(row.month))
            unique = false;
        months.insert(row.month);
    }
    if ((version != 1 && version != 2) || !Dates::parse(retrieved) || rows.isEmpty() || !unique)
        throw MeterError::invalid(QStringLiteral("Historische COCITER-Referenz ungültig."));

    const QString website = supplierWebsite();
    for (const Row& row : rows) {
        const bool valid =
            row.month.size() == 7 && Dates::parse(row.month + QStringLiteral("-01")) &&
            row.source.startsWith(website) && row.sha256.size() == 64 && std::isfinite(row.vat) &&
            row.vat >= 0 && std::isfinite(row.renewableCT) && row.renewableCT >= 0 &&
            PVChecks::finiteWhenPresent(row.coefficient) && PVChecks::finiteWhenPresent(row.constant) &&
            PVChecks::finiteWhenPresent(row.fixedCT) && PVChecks::finiteWhenPresent(row.capCT) &&
            PVChecks::finiteWhenPresent(row.floorCT) && PVChecks::finiteWhenPresent(row.index) &&
            PVChecks::finiteWhenPresent(row.price);
        if (!valid)
            throw MeterError::invalid(QStringLiteral("Ungültige historische Tarifkarte: ") + row.month);
        const std::optional<double> calculated = row.calculated();
        if (!row.price) {
            if (calculated)
                throw MeterError::invalid(
                    QStringLiteral("Historischer Preis fehlt trotz vollständiger Formel: ") + row.month);
        } else if (!calculated || std::abs(*row.price - *calculated) >= 1e-7) {
            throw MeterError::invalid(
                QStringLiteral("Historischer Preis stimmt nicht mit Quellenformel überein: ") + row.month);
        }
    }
    return *this;
}

QJsonObject HistoricalCOCITER::toJson() const
{
    QJsonArray list;
    for (const Row& row : rows)
        list.append(row.toJson());
    return {{QStringLiteral("version"), version},     {QStringLiteral("retrieved"), retrieved},
            {QStringLiteral("scope"), scope},         {QStringLiteral("archive"), archive},
            {QStringLiteral("capSource"), capSource}, {QStringLiteral("rows"), list}};
}

HistoricalCOCITER HistoricalCOCITER::fromJson(const QJsonObject& object)
{
    HistoricalCOCITER archive;
    archive.version = Json::requireInteger(object, QStringLiteral("version"));
    archive.retrieved = Json::requireString(object, QStringLiteral("retrieved"));
    archive.scope = Json::requireString(object, QStringLiteral("scope"));
    archive.archive = Json::requireString(object, QStringLiteral("archive"));
    archive.capSource = Json::requireString(object, QStringLiteral("capSource"));
    for (const QJsonObject& row : Json::requireObjectArray(object, QStringLiteral("rows")))
        archive.rows.append(Row::fromJson(row));
    return archive;
}
