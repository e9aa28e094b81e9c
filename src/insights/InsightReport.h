#pragma once

#include "DeviceDay.h"
#include "DeviceRun.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// A saved device evaluation: the observed days and detected runs of one
// measuring point over a period. Deliberately without equality.
struct InsightReport
{
    QUuid id;
    QDateTime created;
    QString title;
    QString from;   // day key, inclusive
    QString to;     // day key, inclusive
    QString device; // the measuring point's name as shown
    QList<DeviceDay> days;
    QList<DeviceRun> runs;
    std::optional<double> price; // EUR per kWh

    // The report unchanged when every rule of a saved evaluation holds;
    // otherwise throws MeterError.
    InsightReport validated() const;

    // The file's bytes for "JSON" (indented, keys sorted), "HTML" or any
    // other name (CSV), in UTF-8 without byte-order mark; validates first.
    QByteArray exported(const QString& format) const;

    // "id" upper case, "created" and run times as seconds since 2001-01-01
    // UTC, "price" only when present.
    QJsonObject toJson() const;
    // Every key is required except "price", which may be missing or null; a
    // missing key or another type throws DataError.
    static InsightReport fromJson(const QJsonObject& object);

    // The saved evaluations file: one compact JSON array.
    static QByteArray encodeList(const QList<InsightReport>& reports);
    // Throws JsonError for bytes that are no JSON, DataError for another shape.
    static QList<InsightReport> decodeList(const QByteArray& bytes);
};
