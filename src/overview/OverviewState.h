#pragma once

#include "OverviewRows.h"
#include "Period.h"
#include "feeds/EnergyRow.h"
#include "feeds/Resolution.h"
#include "platform/SerialExecutor.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

// The filter of the overview, the data table and the table export, with the
// rows it prepares from the root store's daily rows. Lives on the GUI thread;
// the filtering and summing run on a worker, and a result whose filter has
// changed meanwhile is dropped, so an older result never replaces a newer.
class OverviewState : public QObject
{
    Q_OBJECT

public:
    // Year, month and the custom range start from `now` and do not follow the
    // clock afterwards.
    explicit OverviewState(const QDateTime& now = QDateTime::currentDateTime(), QObject* parent = nullptr);

    // The store's daily rows, ascending, and their revision.
    void setRows(const QList<EnergyRow>& rows, qint64 revision);
    const QList<EnergyRow>& rows() const { return m_rows; }

    Period period() const { return m_period; }
    int year() const { return m_year; }
    int month() const { return m_month; }
    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    Resolution resolution() const { return m_resolution; }

    // A new period also resets the resolution: month for "Gesamt" and
    // "Jahr", day for "Monat" and "Individuell".
    void setPeriod(Period period);
    void setYear(int year);
    void setMonth(int month);
    void setStart(const QDateTime& start);
    void setEnd(const QDateTime& end);
    void setResolution(Resolution resolution);

    // Newest first in the data table.
    bool reverse() const { return m_reverse; }
    void setReverse(bool reverse);

    // The instant picked in the first overview chart; kept across filter changes.
    std::optional<QDateTime> chartPeriod() const { return m_chartPeriod; }
    void setChartPeriod(const std::optional<QDateTime>& instant);

    // The message of the last failed table export.
    std::optional<QString> exportError() const { return m_exportError; }
    void setExportError(const std::optional<QString>& message);

    QList<int> years() const;
    QString filterKey() const;
    OverviewRows::Bounds bounds() const;
    // "Startdatum liegt nach dem Enddatum." applies.
    bool customRangeReversed() const;

    // The result of the last preparation that was not overtaken.
    const QList<EnergyRow>& filtered() const { return m_filtered; }
    const QList<EnergyRow>& buckets() const { return m_buckets; }
    QString caption() const;

    // Prepares the rows for the current filter; the setters start it by
    // themselves whenever filterKey() changes.
    QCoro::Task<> prepareRows();

signals:
    // A filter value or the store's rows changed.
    void filtersChanged();
    // filtered() and buckets() were replaced.
    void prepared();
    void reverseChanged();
    void chartPeriodChanged();
    void exportErrorChanged();

private:
    void filterChanged();

    QList<EnergyRow> m_rows;
    qint64 m_revision = 0;
    Period m_period = Period::all;
    int m_year;
    int m_month;
    QDateTime m_start;
    QDateTime m_end;
    Resolution m_resolution = Resolution::month;
    bool m_reverse = true;
    std::optional<QDateTime> m_chartPeriod;
    std::optional<QString> m_exportError;

    QString m_startedKey;
    quint64 m_run = 0;
    QList<EnergyRow> m_filtered;
    QList<EnergyRow> m_buckets;
    SerialExecutor m_worker;
};
