#pragma once

#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"
#include "meter/MeterReading.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

// A saved evaluation: the rows of a day range at one resolution, frozen with
// the feed status lines and the meter readings of that range. Immutable.
class EnergyReport
{
public:
    // Keeps the rows whose day lies in the Brussels days of `from` through
    // `through` (a time of day does not matter) and aggregates them; keeps the
    // meter readings of those days. `through` before `from` keeps nothing.
    EnergyReport(QString title, QDateTime from, QDateTime through, Resolution resolution,
                 const QList<EnergyRow>& dailyRows, QStringList sourceStatus,
                 const QList<MeterReading>& meterReadings);

    const QUuid& id() const { return m_id; }
    const QString& title() const { return m_title; }
    const QDateTime& created() const { return m_created; }
    const QDateTime& from() const { return m_from; }
    const QDateTime& through() const { return m_through; }
    Resolution resolution() const { return m_resolution; }
    const QList<EnergyRow>& rows() const { return m_rows; }
    const QStringList& sourceStatus() const { return m_sourceStatus; }
    const QList<MeterReading>& meterReadings() const { return m_meterReadings; }

    // Dates as ISO 8601 (UTC, whole seconds). All nine keys are required when
    // decoding; a missing or mistyped one throws DataError.
    QJsonObject toJson() const;
    static EnergyReport fromJson(const QJsonObject& object);

    // The export: indented JSON with sorted keys.
    QByteArray json() const;
    // The rows' CSV with the column "Zeitraum".
    QString csv() const;
    // A self-contained German HTML page; every user text is escaped.
    QString html() const;

    bool operator==(const EnergyReport&) const = default;

private:
    EnergyReport() = default;

    QUuid m_id;
    QString m_title;
    QDateTime m_created;
    QDateTime m_from;
    QDateTime m_through;
    Resolution m_resolution = Resolution::day;
    QList<EnergyRow> m_rows;
    QStringList m_sourceStatus;
    QList<MeterReading> m_meterReadings;
};
