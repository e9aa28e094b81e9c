/*
 * Decides whether a measured value still counts as current, and carries it through JSON.
 */
#include "MatterValue.h"

bool MatterValue::isFresh(const QDateTime& at) const
{
    const qint64 age = received.msecsTo(at);
    // A negative age means `received` lies after `at`; small clock differences are tolerated.
    return age >= -5000 && age <= 180000;
}

ExactJson::Value MatterValue::toJson() const
{
    ExactJson::Value json = ExactJson::Value::object();
    json["value"] = value;
    json["received"] = ExactJson::instant(received);
    return json;
}

MatterValue MatterValue::fromJson(const ExactJson::Value& json)
{
    ExactJson::requireObject(json);
    return MatterValue{ExactJson::requireDouble(json, "value"), ExactJson::requireInstant(json, "received")};
}
