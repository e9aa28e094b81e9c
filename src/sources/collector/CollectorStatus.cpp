/*
 * Reads the collector's status answer into a typed value; one bad field throws, so no half-filled
 * status gets out. The server ID is taken as plain text, and the store tests it with isUUID before
 * using it as a cursor key.
 */
#include "CollectorStatus.h"

#include "core/DataError.h"
#include "core/HistoryLines.h"
#include "core/Json.h"

#include <QUuid>

namespace {

// Stated explicitly because the records' JSON functions default to the 2001 form.
constexpr auto apiEpoch = HistoryLines::Epoch::Unix1970;

// A value that is present but not an instant still throws instead of counting as absent.
std::optional<QDateTime> optionalInstant(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return HistoryLines::requireInstant(object, key, apiEpoch);
}

} // namespace

// Thirty-six stray characters parse to the null UUID, whose zeros then differ from the text.
bool CollectorStatus::isUUID(const QString& text)
{
    // Read back and compared, so braces, missing dashes and stray characters fail.
    return text.size() == 36 &&
           QUuid::fromString(text).toString(QUuid::WithoutBraces).compare(text, Qt::CaseInsensitive) == 0;
}

CollectorStatus CollectorStatus::fromJson(const QJsonObject& object)
{
    CollectorStatus status;
    status.serverID = Json::requireString(object, QStringLiteral("serverID"));
    status.started = HistoryLines::requireInstant(object, QStringLiteral("started"), apiEpoch);
    const QJsonObject sources = Json::requireObject(object, QStringLiteral("sources"));
    // An empty object is accepted and gives an empty map.
    for (auto it = sources.begin(); it != sources.end(); ++it) {
        if (!it.value().isObject())
            throw DataError::schema(
                QStringLiteral("Das Feld „sources“ fehlt oder hat einen ungültigen Typ."));
        const QJsonObject state = it.value().toObject();
        status.sources.insert(it.key(), State{
                                            Json::requireString(state, QStringLiteral("message")),
                                            optionalInstant(state, QStringLiteral("lastSuccess")),
                                            optionalInstant(state, QStringLiteral("measured")),
                                        });
    }
    status.mqtt = Json::requireBool(object, QStringLiteral("mqtt"));
    return status;
}

CollectorStatus CollectorStatus::decode(const QByteArray& bytes)
{
    return fromJson(
        Json::parseObject(bytes, QStringLiteral("Die Statusantwort des Pi ist kein JSON-Objekt.")));
}
