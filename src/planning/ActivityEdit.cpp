/*
 * Creates activities with usable defaults and converts them to and from JSON. toJson() and
 * fromJson() must use the same keys and the same instant encoding, or stored activities can no
 * longer be read.
 */
#include "ActivityEdit.h"

#include "PlanningJson.h"
#include "core/HistoryLines.h"
#include "core/Json.h"

// end copies start instead of reading the clock again, so both are exactly equal. This relies on
// start being declared before end, as members are initialised in that order.
ActivityEdit::ActivityEdit()
    : id(QUuid::createUuid()), title(QStringLiteral("Vorgang")), start(QDateTime::currentDateTimeUtc()),
      end(start)
{
}

QJsonObject ActivityEdit::toJson() const
{
    return {{QStringLiteral("id"), Json::uuidText(id)},
            {QStringLiteral("device"), device},
            {QStringLiteral("title"), title},
            {QStringLiteral("start"), HistoryLines::encodeInstant(start)},
            {QStringLiteral("end"), HistoryLines::encodeInstant(end)},
            {QStringLiteral("note"), note}};
}

ActivityEdit ActivityEdit::fromJson(const QJsonObject& object)
{
    // The defaults, including the fresh id, are all overwritten below.
    ActivityEdit activity;
    activity.id = Json::requireUuid(object, QStringLiteral("id"));
    activity.device = Json::requireString(object, QStringLiteral("device"));
    activity.title = Json::requireString(object, QStringLiteral("title"));
    activity.start = HistoryLines::requireInstant(object, QStringLiteral("start"));
    activity.end = HistoryLines::requireInstant(object, QStringLiteral("end"));
    activity.note = Json::requireString(object, QStringLiteral("note"));
    return activity;
}
