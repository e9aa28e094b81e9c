#pragma once

#include "TuyaMeter.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <optional>

// The pure rules of the Tuya sockets: the id check, the reading of integer
// data points by their schema, the decode of one cloud read, the request
// signature and the socket export.
namespace TuyaRules {

// 1 to 64 ASCII letters and digits, nothing trimmed. For device ids and the
// Access ID alike.
bool validID(const QString& text);

// A raw "Integer" data point read by its schema: a non-negative JSON number
// (never a boolean) within the schema's bounds, in the expected unit (exact),
// divided by 10^scale (scale 0 to 9). Anything else gives no value.
std::optional<double> scaled(const QJsonValue& raw, const QJsonObject& schema, const QString& unit);

// The `result` members of the device-information, deviceModel and status
// reads as one reading with status "Cloud-Abruf erfolgreich". Throws
// TapoError when the device is no confirmed measuring socket.
TuyaMeter decode(const QString& id, const QJsonObject& info, const QJsonObject& deviceModel,
                 const QJsonArray& values, const QDateTime& now = QDateTime::currentDateTimeUtc());

// ";"-separated, texts quoted, numbers "%.3f" with a decimal comma, UTC
// times; the header line alone for no sockets.
QString csv(const QList<TuyaMeter>& meters);

// The request signature: HMAC-SHA256 with the secret over clientID, token,
// timestamp, "GET\n", the empty body's SHA-256 in lower-case hex, "\n\n" and
// the path with its query; 64 upper-case hex digits.
QString signature(const QString& clientID, const QString& secret, const QString& token,
                  const QString& timestamp, const QString& path);

} // namespace TuyaRules
