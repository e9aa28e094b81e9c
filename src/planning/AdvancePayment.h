#pragma once

#include <QJsonObject>
#include <QString>
#include <QUuid>

// An advance payment actually made.
struct AdvancePayment
{
    // A new payment: a fresh id, dated today (Brussels), amount 0.
    AdvancePayment();

    QUuid id;
    QString day;       // "yyyy-MM-dd"
    double amount = 0; // €
    QString note;

    QJsonObject toJson() const;
    // Every key required; throws DataError.
    static AdvancePayment fromJson(const QJsonObject& object);

    bool operator==(const AdvancePayment&) const = default;
};
