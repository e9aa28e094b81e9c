#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// One reading of one measuring device behind the DIRIGERA hub (an outlet or
// an electrical sensor), as the hub reported it. Its JSON form is also every
// line of the DIRIGERA day histories, read back by the device insights.
struct DirigeraMeter
{
    // The relation id when the hub gives one, else the device's id: the
    // meter's identity everywhere.
    QString id;
    QString name;
    std::optional<double> watts;    // W, as reported
    std::optional<double> totalKWh; // kWh, as reported
    bool reachable = false;
    QDateTime received; // when the list was read
    std::optional<QString> relation;

    static inline const QString defaultName = QStringLiteral("DIRIGERA-Messgerät");

    // The hub's device list: the outlets and electrical sensors with a power
    // value or an energy total, those with power first, then those with a
    // total, then by id in code-point order; one meter per id (the first in
    // that order). Throws the JSON reader's JsonError for a body that is no
    // JSON and MeterError("DIRIGERA: ungültige Geräteliste") unless the top
    // level is an array of objects; other bad elements are skipped.
    static QList<DirigeraMeter> decode(const QByteArray& body,
                                       const QDateTime& now = QDateTime::currentDateTimeUtc());

    // "watts", "totalKWh" and "relation" only when present; "received" as
    // seconds since 2001-01-01T00:00:00Z.
    QJsonObject toJson() const;
    // "id", "name", "reachable" and "received" are required; a missing or
    // null optional is absent. Throws DataError.
    static DirigeraMeter fromJson(const QJsonObject& object);

    // A devices file: one compact JSON array of meters.
    static QByteArray encodeList(const QList<DirigeraMeter>& meters);
    // Throws JsonError or DataError; one bad record fails the whole list.
    static QList<DirigeraMeter> decodeList(const QByteArray& bytes);

    bool operator==(const DirigeraMeter&) const = default;
};
