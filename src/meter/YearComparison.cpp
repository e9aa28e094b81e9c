/*
 * Builds monthly values for comparing years, from daily energy rows for the PV metrics and from
 * meter readings for the grid balance. The PV path groups rows by month, asks for each day's value
 * under the chosen metric and counts the days that have one; only a fully covered month gets a
 * final value, others at most a partial sum. The balance path walks month by month and subtracts
 * the readings taken on two successive firsts. Both stop at a last day given by the caller.
 */
#include "YearComparison.h"

#include "core/Dates.h"

#include <QHash>
#include <QMap>
#include <algorithm>

QString YearMonthValue::id() const
{
    // The month is not padded, so March 2024 gives "2024-3", unlike the "yyyy-MM" keys used below.
    return QStringLiteral("%1-%2").arg(year).arg(month);
}

const std::array<YearComparisonMetric, 4>& YearComparisonMetric::allCases()
{
    static const std::array<YearComparisonMetric, 4> cases{house, studio, total, saldo};
    return cases;
}

std::optional<YearComparisonMetric> YearComparisonMetric::fromRawValue(QStringView raw)
{
    for (YearComparisonMetric metric : allCases()) {
        if (metric.rawValue() == raw)
            return metric;
    }
    return std::nullopt;
}

QString YearComparisonMetric::rawValue() const
{
    // fromRawValue() compares against these texts exactly, so changing one also changes what it
    // accepts.
    switch (m_value) {
    case house:
        return QStringLiteral("PV Haus");
    case studio:
        return QStringLiteral("PV Atelier");
    case total:
        return QStringLiteral("PV gesamt");
    case saldo:
        return QStringLiteral("Netzsaldo (Zähler)");
    }
    return {};
}

namespace YearComparisonMath {

namespace {

// Whether a day lies before the studio's commissioning. The stored day is
// compared as its key; a day of four-digit years compares as a date, which
// orders the same and needs no text per row.
class Commissioning
{
public:
    explicit Commissioning(const std::optional<QString>& day) : m_day(day)
    {
        // The date is kept only if it formats back to the very same text; otherwise m_date stays
        // invalid and isAfter() compares text.
        if (m_day)
            if (const auto parsed = Dates::parse(*m_day); parsed && Dates::key(*parsed) == *m_day)
                m_date = *parsed;
    }
    // True for dates before the commissioning day, not for the day itself: with "2024-03-15", 14
    // March gives true and 15 March false. Without a day nothing counts as before.
    bool isAfter(QDate date) const
    {
        if (!m_day)
            return false;
        if (m_date.isValid() && date.year() >= 1000 && date.year() <= 9999 && m_date.year() >= 1000)
            return date < m_date;
        return Dates::key(date) < *m_day;
    }

private:
    std::optional<QString> m_day;
    QDate m_date;
};

// The day's value for the metric, or none when the day does not count.
std::optional<double> dayValue(const EnergyRow& row, YearComparisonMetric metric,
                               const Commissioning& commissioned)
{
    const auto beforeCommissioning = [&] { return commissioned.isAfter(row.date); };
    switch (metric) {
    case YearComparisonMetric::house:
        return row.house;
    case YearComparisonMetric::studio:
        // A studio value recorded before commissioning is ignored here, whereas the total below
        // adds any studio value that is present.
        if (beforeCommissioning())
            return std::nullopt;
        return row.studio;
    // With 12 for the house and no studio value, the total is 12 before commissioning and missing
    // from that day on.
    case YearComparisonMetric::total: {
        if (!row.house)
            return std::nullopt;
        // Before the studio existed its missing value is a true zero; later it is a gap.
        if (row.studio)
            return *row.house + *row.studio;
        if (beforeCommissioning())
            return *row.house;
        return std::nullopt;
    }
    case YearComparisonMetric::saldo:
        break;
    }
    return std::nullopt;
}

std::optional<YearMonthValue> pvMonth(const QString& monthKey, const QList<const EnergyRow*>& rows,
                                      YearComparisonMetric metric, QDate cutOff,
                                      const std::optional<QString>& commissioned,
                                      const Commissioning& commissioning)
{
    if (monthKey.size() != 7)
        return std::nullopt;
    bool yearOk = false, monthOk = false;
    const int year = monthKey.left(4).toInt(&yearOk);
    const int month = monthKey.mid(5, 2).toInt(&monthOk);
    if (!yearOk || !monthOk)
        return std::nullopt;
    const QDate monthStart(year, month, 1);
    if (!monthStart.isValid())
        return std::nullopt;
    const QDate lastDay = monthStart.addDays(monthStart.daysInMonth() - 1);
    // The month ends at the cut-off if that comes first, so days still to come are not expected.
    const QDate end = cutOff < lastDay ? cutOff : lastDay;

    QDate start = monthStart;
    // Only the studio metric shortens its first month: commissioned on 15 March, it expects the 17
    // days from the 15th to the 31st.
    if (metric == YearComparisonMetric::studio && commissioned) {
        if (const auto first = Dates::parse(*commissioned); first && *first > monthStart && *first <= lastDay)
            start = *first;
    }
    // Happens when the cut-off lies before the commissioning day of the same month, for example
    // the 10th against the 15th.
    if (start > end)
        return std::nullopt;
    // Both ends count, hence the added day.
    const int expectedDays = int(start.daysTo(end)) + 1;

    int knownDays = 0;
    double sum = 0;
    for (const EnergyRow* row : rows) {
        if (const auto value = dayValue(*row, metric, commissioning)) {
            ++knownDays;
            sum += *value;
        }
    }
    // knownDays counts rows, so the equality presumes one row per day. A month cut off on the 10th
    // stays incomplete even with all ten values, because its end is not the last day.
    const bool complete = knownDays == expectedDays && end == lastDay;
    if (metric == YearComparisonMetric::studio && commissioned && monthKey < commissioned->left(7))
        return std::nullopt;

    YearMonthValue entry{year, month, std::nullopt, std::nullopt, knownDays, expectedDays};
    // At most one of the two fields is set. With no known day both stay empty, yet the entry is
    // still returned with its day counts.
    if (complete)
        entry.value = sum;
    else if (knownDays > 0)
        entry.partial = sum;
    return entry;
}

} // namespace

const QStringList& monthNames()
{
    static const QStringList names{QStringLiteral("Jan"), QStringLiteral("Feb"), QStringLiteral("Mär"),
                                   QStringLiteral("Apr"), QStringLiteral("Mai"), QStringLiteral("Jun"),
                                   QStringLiteral("Jul"), QStringLiteral("Aug"), QStringLiteral("Sep"),
                                   QStringLiteral("Okt"), QStringLiteral("Nov"), QStringLiteral("Dez")};
    return names;
}

QList<YearMonthValue> pv(const QList<EnergyRow>& rows, YearComparisonMetric metric, QDate through,
                         const std::optional<QString>& studioCommissioned)
{
    // The balance comes from meter readings, not from energy rows; saldo() computes it.
    if (metric == YearComparisonMetric::saldo)
        return {};
    const QDate cutOff = through;

    // Grouped by calendar month; every day of a month shares its key's "yyyy-MM".
    QMap<std::pair<int, int>, QList<const EnergyRow*>> months;
    for (const EnergyRow& row : rows) {
        // The map holds pointers into the caller's list, which must stay unchanged until the
        // months have been evaluated.
        if (row.date.isValid() && row.date <= cutOff)
            months[{row.date.year(), row.date.month()}].append(&row);
    }

    const Commissioning commissioning(studioCommissioned);
    QList<YearMonthValue> result;
    // A month without any row has no key in the map and so gets no entry, not an empty one.
    for (auto it = months.cbegin(); it != months.cend(); ++it) {
        const QString monthKey = Dates::key(QDate(it.key().first, it.key().second, 1)).left(7);
        if (auto entry = pvMonth(monthKey, it.value(), metric, cutOff, studioCommissioned, commissioning))
            result.append(*entry);
    }
    std::stable_sort(result.begin(), result.end(), [](const YearMonthValue& a, const YearMonthValue& b) {
        return std::pair(a.year, a.month) < std::pair(b.year, b.month);
    });
    return result;
}

QList<YearMonthValue> saldo(const QList<MeterReading>& readings, QDate through)
{
    if (readings.isEmpty())
        return {};
    QString firstKey = readings.first().day, lastKey = readings.first().day;
    QHash<QString, const MeterReading*> byDay;
    for (const MeterReading& reading : readings) {
        // The readings may come in any order, so the first and last day are searched for by text
        // comparison.
        firstKey = std::min(firstKey, reading.day);
        lastKey = std::max(lastKey, reading.day);
        // Of two readings of one day, the earlier in the list counts.
        if (!byDay.contains(reading.day))
            byDay.insert(reading.day, &reading);
    }
    const auto firstDate = Dates::parse(firstKey);
    if (!firstDate)
        return {};

    const QDate cutOff = through;
    // A month is closed by the reading of the following 1st, one day past its end. With a cut-off
    // of 31 March the horizon is 1 April and March can have a value; with 30 March it cannot.
    const QDate horizon = cutOff.addDays(1);
    QDate cursor(firstDate->year(), firstDate->month(), 1);
    if (cursor > cutOff)
        return {};

    QList<YearMonthValue> result;
    do {
        const QString cursorKey = Dates::key(cursor);
        // Months that begin after the last reading are left out. A last reading on 1 April still
        // yields an April entry, without a value, if the cut-off reaches April.
        if (cursorKey > lastKey)
            break;
        const QDate next = cursor.addMonths(1);
        const QString nextKey = Dates::key(next);
        const int length = cursor.daysInMonth();
        const MeterReading* startReading = byDay.value(cursorKey);
        const MeterReading* endReading = byDay.value(nextKey);
        // A new meter on the 1st starts this month; one on the next 1st ends it.
        const bool interrupted = std::any_of(readings.cbegin(), readings.cend(), [&](const MeterReading& r) {
            return r.newMeter && r.day > cursorKey && r.day <= nextKey;
        });

        // Months lacking a boundary reading stay in the result with no value and 0 known days; a
        // partial sum is not formed here.
        YearMonthValue entry{cursor.year(), cursor.month(), std::nullopt, std::nullopt, 0, length};
        if (startReading && endReading && !interrupted && next <= horizon) {
            // Readings of 1200 on 1 March and 1350 on 1 April give 150 for March; a falling
            // counter gives a negative value.
            entry.value = endReading->value - startReading->value;
            entry.knownDays = length;
        }
        result.append(entry);
        cursor = next;
    } while (cursor <= cutOff);
    return result;
}

QList<int> years(const QList<YearMonthValue>& values)
{
    QList<int> result;
    for (const YearMonthValue& value : values)
        result.append(value.year);
    std::sort(result.begin(), result.end());
    // std::unique removes only neighbouring repeats, so the sort must come first: 2024, 2023, 2024
    // becomes 2023, 2024.
    result.erase(std::unique(result.begin(), result.end()), result.end());
    return result;
}

} // namespace YearComparisonMath
