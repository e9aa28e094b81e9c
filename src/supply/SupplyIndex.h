#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One BELIX month.
struct SupplyIndex
{
    QString month;     // "yyyy-MM"
    double value = 0;  // €/MWh; negative values occur
    QString source;    // where the value comes from
    QString retrieved; // when it was obtained
    bool automatic = false;

    QJsonObject toJson() const;
    // All five keys are required; throws DataError.
    static SupplyIndex fromJson(const QJsonObject& object);

    bool operator==(const SupplyIndex&) const = default;
};

namespace SupplyIndexes {

// The content of "index-series.json": an array of months; throws DataError.
QList<SupplyIndex> fromJson(const QJsonArray& array);
QJsonArray toJson(const QList<SupplyIndex>& indexes);
// The bytes of "index-series.json"; throws JsonError or DataError.
QList<SupplyIndex> decode(const QByteArray& bytes);
QByteArray encoded(const QList<SupplyIndex>& indexes);

} // namespace SupplyIndexes
