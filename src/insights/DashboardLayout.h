#pragma once

#include <QJsonObject>
#include <QStringList>

// The cards of the insights dashboard: their order, the hidden ones and the
// number of columns.
struct DashboardLayout
{
    // The six cards, in their default order; no others exist.
    static const QStringList& cardNames();

    QStringList order = cardNames();
    QStringList hidden;
    // 64 bits wide so that a stored value is never cut down to a valid one.
    qint64 columns = 2;

    bool operator==(const DashboardLayout&) const = default;

    QJsonObject toJson() const;
    // Every key is required; a missing key or another type throws DataError.
    static DashboardLayout fromJson(const QJsonObject& object);
};
