#pragma once

#include "AdvancePayment.h"
#include "feeds/EnergyRow.h"
#include "insights/DeviceDay.h"
#include "insights/DeviceProfile.h"
#include "meter/MeterReading.h"
#include "supply/SupplyConfig.h"
#include "supply/SupplyIndex.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Everything a monthly report reads, copied from the stores when it starts,
// so the report shows the stores as they were at that moment.
struct MonthlyReportInputs
{
    QList<EnergyRow> rows;
    QList<MeterReading> readings;
    SupplyConfig supply;
    QList<SupplyIndex> indexes;
    QList<DeviceProfile> profiles;
    std::optional<QString> studioCommissioned;
    QList<DeviceDay> days;
    QSet<QString> selectedIDs;
    qsizetype historyErrors = 0;
    QList<AdvancePayment> payments;
};

// The text lines of one month's report. Pure; callable from any thread.
namespace MonthlyReport {

// A Brussels calendar month: its first day at midnight up to the next
// month's first day at midnight.
struct Month
{
    QDateTime start;
    QDateTime end;
    QString startKey; // "yyyy-MM-dd" of the first day
    QString endKey;   // "yyyy-MM-dd" of the next month's first day
    QString key;      // "yyyy-MM"
    int dayCount = 0; // 28 to 31
};

// The month that contains `day`.
Month month(QDate day);

// The nine kinds of lines in their fixed order; missing data shows as
// counts, "offen" or open balances, never as a failure.
QStringList lines(const Month& month, const MonthlyReportInputs& inputs);

} // namespace MonthlyReport
