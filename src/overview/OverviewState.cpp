/*
 * Holds the filter values and prepares matching rows in the background when they change. The
 * filter setters store a value and call filterChanged(), which signals, compares the filter key
 * with that of the last started run and calls prepareRows() if they differ. Until prepared() is
 * emitted, m_filtered and m_buckets still hold the former result. Table order, chart selection and
 * export error bypass this path.
 */
#include "OverviewState.h"

#include "core/Dates.h"

#include <QPointer>

OverviewState::OverviewState(const QDateTime& now, QObject* parent) : QObject(parent)
{
    // Year and month follow the Brussels calendar: 31 December 23:30 UTC already gives January of
    // the next year.
    const QDateTime brussels = Dates::inZone(now);
    m_year = brussels.date().year();
    m_month = brussels.date().month();
    m_start = brussels.addMonths(-1);
    m_end = brussels;
}

void OverviewState::setRows(const QList<EnergyRow>& rows, qint64 revision)
{
    m_rows = rows;
    m_revision = revision;
    filterChanged();
}

void OverviewState::setPeriod(Period period)
{
    if (period == m_period)
        return;
    m_period = period;
    // Set before filterChanged(), so both changes share one signal and one run. A different
    // resolution has to be set after the period, or it is overwritten here.
    m_resolution = OverviewRows::resolutionFor(period);
    filterChanged();
}

void OverviewState::setYear(int year)
{
    if (year == m_year)
        return;
    m_year = year;
    filterChanged();
}

void OverviewState::setMonth(int month)
{
    // bounds() could not form a valid date from a month outside 1 to 12.
    if (month == m_month || month < 1 || month > 12)
        return;
    m_month = month;
    filterChanged();
}

void OverviewState::setStart(const QDateTime& start)
{
    if (start == m_start)
        return;
    m_start = start;
    filterChanged();
}

void OverviewState::setEnd(const QDateTime& end)
{
    if (end == m_end)
        return;
    m_end = end;
    filterChanged();
}

void OverviewState::setResolution(Resolution resolution)
{
    if (resolution == m_resolution)
        return;
    m_resolution = resolution;
    filterChanged();
}

void OverviewState::setReverse(bool reverse)
{
    if (reverse == m_reverse)
        return;
    // The order is not part of the filter key, so nothing is prepared again.
    m_reverse = reverse;
    emit reverseChanged();
}

void OverviewState::setChartPeriod(const std::optional<QDateTime>& instant)
{
    if (instant == m_chartPeriod)
        return;
    m_chartPeriod = instant;
    emit chartPeriodChanged();
}

void OverviewState::setExportError(const std::optional<QString>& message)
{
    if (message == m_exportError)
        return;
    m_exportError = message;
    emit exportErrorChanged();
}

QList<int> OverviewState::years() const
{
    return OverviewRows::years(m_rows, m_year);
}

QString OverviewState::filterKey() const
{
    return OverviewRows::filterKey(m_revision, m_period, m_year, m_month, m_start, m_end, m_resolution);
}

OverviewRows::Bounds OverviewState::bounds() const
{
    return OverviewRows::bounds(m_period, m_year, m_month, m_start, m_end);
}

bool OverviewState::customRangeReversed() const
{
    return m_period == Period::custom && m_start > m_end;
}

QString OverviewState::caption() const
{
    return OverviewRows::caption(m_filtered);
}

void OverviewState::filterChanged()
{
    emit filtersChanged();
    // The key is read after the signal: if a slot has called a setter, that call has already
    // started the run, and the equal key prevents a second one. New rows under an unchanged
    // revision and filter start no run either.
    const QString key = filterKey();
    if (key == m_startedKey)
        return;
    m_startedKey = key;
    prepareRows(); // runs on by itself; its result arrives through prepared()
}

QCoro::Task<> OverviewState::prepareRows()
{
    const quint64 run = ++m_run;
    QPointer<OverviewState> guard(this);
    // The lambda owns copies taken before the wait, so the worker does not read members that a
    // setter may change.
    auto result = co_await m_worker.run([rows = m_rows, bounds = bounds(), resolution = m_resolution] {
        return OverviewRows::prepare(rows, bounds, resolution);
    });
    // guard is tested first, because m_run is gone if the object was destroyed during the wait.
    // When run 4 returns after run 5 has started, the numbers differ and its result is dropped.
    if (!guard || run != m_run)
        co_return; // the filter changed meanwhile; a newer run delivers
    // Both lists are replaced before the signal, so its receivers see a matching pair.
    m_filtered = std::move(result.filtered);
    m_buckets = std::move(result.buckets);
    emit prepared();
}
