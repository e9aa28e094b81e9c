/*
 * Turns a snapshot of the stores into the German text lines of one month. month() fixes the
 * boundaries both as instants and as day keys; lines() filters rows, device days and payments with
 * them and leaves the house balance and the costs to InsightMath and TariffMath. The end boundary
 * is the first day of the next month: it is excluded for daily data, but it is the day on which
 * the closing meter reading is looked up.
 */
#include "MonthlyReport.h"

#include "core/Dates.h"
#include "core/NumberText.h"
#include "insights/InsightMath.h"
#include "supply/TariffMath.h"

namespace {

QString kWh(double value)
{
    return NumberText::german(value, 2);
}

// The member pointer picks the plant, so one function serves both. A row without a value adds to
// neither the sum nor the day count, while a measured 0 counts as a day: 5, none and 7 in a 30-day
// month give 12 kWh from 2/30 days.
QString plantLine(const QString& title, const QList<EnergyRow>& rows, std::optional<double> EnergyRow::*field,
                  int dayCount)
{
    double sum = 0;
    int days = 0;
    for (const EnergyRow& row : rows) {
        if (const std::optional<double>& value = row.*field) {
            sum += *value;
            ++days;
        }
    }
    return title + QStringLiteral(": ") + kWh(sum) + QStringLiteral(" kWh aus ") + QString::number(days) +
           QLatin1Char('/') + QString::number(dayCount) + QStringLiteral(" Tagen.");
}

// Returns a pointer into the caller's list, valid only while that list is unchanged, or null if no
// reading has that day. With several on one day the first wins.
const MeterReading* readingOn(const QList<MeterReading>& readings, const QString& day)
{
    for (const MeterReading& reading : readings) {
        if (reading.day == day)
            return &reading;
    }
    return nullptr;
}

// Needs a reading on the month's first day and one on the next month's first day; for March these
// are 1 March and 1 April. Without both the balance is reported as open, and without a computed
// consumption the line gives the count of what is missing.
QString houseLine(const MonthlyReport::Month& month, const QList<EnergyRow>& rows,
                  const MonthlyReportInputs& inputs)
{
    const MeterReading* start = readingOn(inputs.readings, month.startKey);
    const MeterReading* end = readingOn(inputs.readings, month.endKey);
    if (!start || !end)
        return QStringLiteral("Hausbilanz offen: Zählerstände an beiden Monatsgrenzen erforderlich.");
    const HouseBalance balance =
        InsightMath::house(*start, *end, rows, inputs.readings, inputs.studioCommissioned);
    if (!balance.consumption)
        return QStringLiteral("Hausbilanz nicht vollständig berechenbar: ") +
               QString::number(balance.missing) + QStringLiteral(" fehlende PV-Tage oder Zählerwechsel.");
    return QStringLiteral("Hausverbrauch inkl. Wallbox: ") + kWh(*balance.consumption) +
           QStringLiteral(" kWh (PV plus Zähleränderung).");
}

// Plain text comparison is enough because "yyyy-MM-dd" sorts like the dates themselves.
// "2025-04-01" is the end key of March and so belongs to April.
bool inMonth(const QString& day, const MonthlyReport::Month& month)
{
    return day >= month.startKey && day < month.endKey;
}

} // namespace

namespace MonthlyReport {

Month month(QDate day)
{
    // Starting from the first of the month, addMonths() never has to shorten a day and rolls over
    // the year. 17 December 2025 gives the key "2025-12", the end key "2026-01-01" and 31 days.
    const QDate first(day.year(), day.month(), 1);
    const QDate next = first.addMonths(1);
    Month month;
    month.start = Dates::startOfDay(first);
    month.end = Dates::startOfDay(next);
    month.startKey = Dates::key(first);
    month.endKey = Dates::key(next);
    month.key = month.startKey.left(7);
    month.dayCount = int(first.daysTo(next));
    return month;
}

QStringList lines(const Month& month, const MonthlyReportInputs& inputs)
{
    const QDate first = Dates::day(month.start);
    const QDate next = Dates::day(month.end);
    QList<EnergyRow> rows;
    for (const EnergyRow& row : inputs.rows) {
        if (row.date >= first && row.date < next)
            rows.append(row);
    }

    QStringList lines;
    lines << plantLine(QStringLiteral("PV Haus"), rows, &EnergyRow::house, month.dayCount);
    lines << plantLine(QStringLiteral("PV Atelier"), rows, &EnergyRow::studio, month.dayCount);

    double wallbox = 0;
    for (const EnergyRow& row : rows)
        wallbox += row.wallbox.value_or(0);
    lines << QStringLiteral("Wallboxen: ") + kWh(wallbox) +
                 QStringLiteral(" kWh dokumentierte Sitzungen; Zuordnung zum Starttag.");

    lines << houseLine(month, rows, inputs);

    // Filtered once by month and chosen device; the device lines below draw on this list, not on
    // all device days.
    QList<DeviceDay> days;
    double measured = 0;
    for (const DeviceDay& day : inputs.days) {
        if (inMonth(day.day, month) && inputs.selectedIDs.contains(day.device)) {
            days.append(day);
            measured += day.kWh;
        }
    }
    lines << QStringLiteral("Eindeutig zugeordnete Gerätemessungen: ") + kWh(measured) +
                 QStringLiteral(" kWh; Teilmessungen, nicht zusätzlich zum Hausverbrauch addieren.");

    // The real length: an hour shorter or longer in the months the clocks change.
    const double monthSeconds = double(month.start.secsTo(month.end));
    for (const DeviceProfile& profile : InsightMath::selected(inputs.profiles)) {
        double energy = 0;
        double seconds = 0;
        for (const DeviceDay& day : days) {
            if (day.device == profile.id) {
                energy += day.kWh;
                seconds += day.seconds;
            }
        }
        // Coverage is measured time over the month's length: 1,296,000 s in a month of 2,592,000 s
        // (30 days) gives 50 %. A device without any days still gets its line, with zeros.
        lines << profile.name + QStringLiteral(": ") + kWh(energy) + QStringLiteral(" kWh · Zeitabdeckung ") +
                     NumberText::german(seconds / monthSeconds * 100, 1) + QStringLiteral(" %.");
    }

    const SupplyResult cost =
        TariffMath::calculate(month.startKey, month.endKey, inputs.readings, inputs.supply, inputs.indexes,
                              SupplyAllocation::profile, std::nullopt);
    // The total may be missing, which shows as "offen" rather than as an amount. At most the first
    // three issues are appended to keep the line short.
    const std::optional<double> total = cost.total();
    lines << QStringLiteral("Monatliche Kostenindikation (keine jährliche Kompensationsabrechnung): ") +
                 (total ? NumberText::euro(*total) : QStringLiteral("offen")) + QStringLiteral(". ") +
                 cost.issues.mid(0, 3).join(QStringLiteral("; "));

    // Payments are assigned by their own day, with the same excluded end as the device days.
    double paid = 0;
    for (const AdvancePayment& payment : inputs.payments) {
        if (inMonth(payment.day, month))
            paid += payment.amount;
    }
    lines << QStringLiteral("Erfasste Vorauszahlungen: ") + NumberText::euro(paid);

    lines << QStringLiteral("Datenqualität: ") + QString::number(inputs.historyErrors) +
                 QStringLiteral(" Historien-Lesefehler. Fehlende Werte werden nicht als Nullwerte behandelt. "
                                "Prognosen sind keine Messwerte.");
    return lines;
}

} // namespace MonthlyReport
