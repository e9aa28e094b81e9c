/*
 * Walks the backups from newest to oldest and gives each a day, week or month key according to its
 * age. The first backup to claim a key is kept, and later ones with that key are reported.
 */
#include "BackupRetention.h"

#include "core/Dates.h"

#include <QSet>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace BackupRetention {

namespace {

// The prefixes keep week 1 and month 1 of a year apart. The week carries its ISO year: 30 December
// 2024 gives "w:2025-1".
QString bucket(const QDateTime& instant, const std::optional<qint64>& age)
{
    const QDate day = Dates::day(instant);
    if (!age || *age <= 13)
        return QStringLiteral("d:") + Dates::key(day);
    if (*age <= 69) {
        int weekYear = 0;
        const int week = day.weekNumber(&weekYear);
        return QStringLiteral("w:%1-%2").arg(weekYear).arg(week);
    }
    return QStringLiteral("m:%1-%2").arg(day.year()).arg(day.month());
}

} // namespace

QStringList excess(const QMap<QString, QDateTime>& backups, const QDateTime& now)
{
    std::vector<std::pair<QString, QDateTime>> newestFirst;
    newestFirst.reserve(std::size_t(backups.size()));
    for (auto it = backups.cbegin(); it != backups.cend(); ++it)
        newestFirst.emplace_back(it.key(), it.value());
    // Newest first makes the first holder of a key the one to keep. Equal instants stay in the
    // map's name order.
    std::stable_sort(newestFirst.begin(), newestFirst.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    const QDate today = Dates::day(now);
    QSet<QString> taken;
    QStringList result;
    for (const auto& [name, instant] : newestFirst) {
        if (instant.isValid() && now.isValid() && instant > now)
            continue;
        const QDate day = Dates::day(instant);
        std::optional<qint64> age;
        if (day.isValid() && today.isValid())
            age = day.daysTo(today);
        // Reported without claiming a key: age 399 can still be kept, 400 cannot.
        if (age && *age >= 400) {
            result.append(name);
            continue;
        }
        const QString key = bucket(instant, age);
        if (taken.contains(key))
            result.append(name);
        else
            taken.insert(key);
    }
    return result;
}

} // namespace BackupRetention
