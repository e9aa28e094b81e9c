/*
 * Creates payments dated today and converts them to and from JSON. The day is kept as text and is
 * not checked for being a real date here; PlanningConfig's validation does that.
 */
#include "AdvancePayment.h"

#include "PlanningJson.h"
#include "core/Dates.h"
#include "core/Json.h"

#include <QDateTime>

AdvancePayment::AdvancePayment() : id(QUuid::createUuid()), day(Dates::key(QDateTime::currentDateTimeUtc()))
{
}

QJsonObject AdvancePayment::toJson() const
{
    return {{QStringLiteral("id"), Json::uuidText(id)},
            {QStringLiteral("day"), day},
            {QStringLiteral("amount"), amount},
            {QStringLiteral("note"), note}};
}

AdvancePayment AdvancePayment::fromJson(const QJsonObject& object)
{
    // Starts from a new payment whose id and day are then replaced, so a stored payment keeps its
    // identity.
    AdvancePayment payment;
    payment.id = Json::requireUuid(object, QStringLiteral("id"));
    payment.day = Json::requireString(object, QStringLiteral("day"));
    payment.amount = Json::requireDouble(object, QStringLiteral("amount"));
    payment.note = Json::requireString(object, QStringLiteral("note"));
    return payment;
}
